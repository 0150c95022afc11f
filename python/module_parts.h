// What the extension's source files share.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "zorp/engine.h"

namespace zorp_python {

// A conversion as zorp.convert's outcome dict: the error pair, the bytes,
// the track reports, the repairs, the log and the seed.
pybind11::dict conversionDict(const zorp::Result& result, const std::vector<std::string>& repairs);

// Adds convert_files (convert_files.cpp) to the module.
void addConvertFiles(pybind11::module_& m);

}  // namespace zorp_python
