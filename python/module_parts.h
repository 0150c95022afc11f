// What the extension's source files share.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "zorp/engine.h"

namespace zorp_python {

// An engine error as a dict: "kind" ("" without an error, "usage" or
// "data"), "message" (the command line's words), and what is at fault as
// data for the package to word: "option", "converter", "field", "value",
// "preset_file", "reason" (text, "" when not part of it), "track" and
// "preset_text" (0-based, or None).
pybind11::dict errorDict(const zorp::Error& error);

// A conversion as zorp.convert's outcome dict: the error dict, the bytes,
// the track reports, the repairs, the log and the seed.
pybind11::dict conversionDict(const zorp::Result& result, const std::vector<std::string>& repairs);

// Adds convert_files (convert_files.cpp) to the module.
void addConvertFiles(pybind11::module_& m);

}  // namespace zorp_python
