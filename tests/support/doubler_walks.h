// The doubler's searches as plain walks over the records: the answers its
// faster forms are checked against. They live with the converter, whose
// direct call (doubleCall) takes them too.
#pragma once

#include "../../doubler/note_distance.h"
#include "../../doubler/same_key_trim.h"
