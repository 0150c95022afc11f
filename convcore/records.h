// The event record and its helpers (event.h) by their short names, for this
// project's own code: the plug-ins, the host's layers, the tests. Never
// installed, and never included by a header an embedder sees: an embedding
// program names them zorp::Event, zorp::makeEvent and so on.
#pragma once

#include "event.h"

using namespace zorp::records;
