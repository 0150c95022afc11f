// The articulator's searches as plain walks over the records: the answers
// its faster forms are checked against. They live with the converter, whose
// direct call (articulateCall) takes them too.
#pragma once

#include "../../articulator/closing_search.h"
#include "../../articulator/phrase_reference.h"
