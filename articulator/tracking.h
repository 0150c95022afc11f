// The tempo and controller values in force at the scan position.
#pragma once

#include <cstdint>

#include "convcore.h"

struct ValuesInForce {
    int32_t tempo = 120;  // the host assumes 120 until a tempo event says otherwise
    int32_t expression = 100;
    int32_t modulation = 0;
    int32_t pitchBend = 0;  // as coarseBend
};

// Lets one non-note record, of any channel, update the values in force.
// With expression controller 1, controller 1 counts as expression only.
inline void trackRecord(ValuesInForce& values, const Event& e, uint8_t expressionController)
{
    if (isTempo(e)) {
        values.tempo = eventData2(e);
    } else if (isPitchBend(e)) {
        values.pitchBend = coarseBend(e);
    } else if (isController(e)) {
        if (eventData1(e) == expressionController)
            values.expression = controllerValue(e);
        else if (eventData1(e) == 1)
            values.modulation = controllerValue(e);
    }
}
