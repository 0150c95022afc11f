// Sorting a whole event list in the host, as a stable sort by compareEvents
// would, in linear time.
#pragma once

#include <vector>

#include "event.h"

// Sorts `list` by compareEvents; records that compare equal keep their order.
void sortListStably(std::vector<Event>& list);
