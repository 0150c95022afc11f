// The pass that follows one controller through the list and replaces each
// jump of its value by a ramp.
#pragma once

#include <cstdint>

#include "entry.h"
#include "smoother_params.h"

// Whether `e` is an event of the followed controller, on any channel.
inline bool isFollowedController(const Event& e, uint8_t number) { return isController(e) && eventData1(e) == number; }

// Runs the pass over the list from its first record to the end event,
// appending the ramps behind the end event and marking the events they
// replace. Returns false when an append was refused: the block is gone and
// the caller returns 0 at once. The settings must satisfy canSmooth.
// `directWalks` makes every removal walk back record by record, as the
// reference the faster removals are tested against.
bool smoothJumps(EventList& list, uint8_t controllerNumber, const SmootherParams& settings,
                 bool directWalks = false);

// The pass with its ramps sorted into the list, in the order sortEvents
// gives the appended events. The plug-in keeps the ramps aside and puts
// them in place in one step (sortInRamps); `reference` runs smoothJumps
// with the direct walks and sortEvents instead, the result the faster
// path must equal byte for byte. False as for smoothJumps.
bool smoothAndSort(EventList& list, uint8_t controllerNumber, const SmootherParams& settings,
                   bool reference = false);
