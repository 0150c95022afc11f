// Articulator calls drawn for the full-block sweeps: every aspect now and
// then, curves that move, envelope steps of a few ticks, both distance
// modes, so that a list grows by several events per note.
#pragma once

#include <random>
#include <vector>

#include "../../articulator/articulator_fields.h"
#include "param_builders.h"
#include "variation.h"

// The call on `list`, the expression envelope on controller `expression`.
inline ConvertCall randomArticulatorCall(std::mt19937& rng, std::vector<Event> list, uint8_t expression)
{
    auto draw = [&rng](int low, int high) { return low + int(rng() % uint32_t(high - low + 1)); };
    Params p(ARTICULATOR_PARAMS);
    p.set("stampStage", draw(0, 1))
        .set("ownStage", 16)
        .set("pitchHigh", 127)
        .set("distanceMode", draw(0, 1))
        .set("distanceOff", draw(0, 1))
        .set("distanceMax", draw(0, 400))
        .set("tempoPercent", draw(50, 200))
        .set("lengthPercent", draw(50, 250))
        .set("velocityPercent", draw(60, 160))
        .set("legato", draw(0, 3) == 0)
        .set("envelopeStep", draw(1, 8));
    int phase = draw(0, 127);
    for (size_t i = 0; i < 128; ++i) {
        int wave = int((i + size_t(phase)) % 32) - 16;
        p.set("expressionCurve", 100 + 4 * wave, i)
            .set("pitchBendCurve", 256 + 6 * wave, i)
            .set("modulationCurve", wave, i);
    }
    ConvertCall call{.params = p.bytes(), .events = std::move(list), .resolution = 96, .controller = expression};
    call.spare = 64 * int32_t(call.events.size()) + 64;
    for (int aspect : {VAR_TEMPO, VAR_LENGTH, VAR_VELOCITY, VAR_EXPRESSION, VAR_PITCHBEND, VAR_MODULATION}) {
        if (draw(0, 3) == 0) continue;  // this aspect stays off
        setPair(call.scale, aspect, int16_t(draw(20, 100)), int16_t(draw(0, 60)));
        setPair(call.base, aspect, 100, 0);
    }
    return call;
}
