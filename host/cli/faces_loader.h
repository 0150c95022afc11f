// The faces module (faces_module.h), loaded on the first call that needs it.
#pragma once

#include <string>

#include "faces/faces_module.h"

// The module, or null with `error` saying why it cannot be loaded.
const FacesModule* facesModule(std::string& error);
