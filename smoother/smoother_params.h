// The smoother's parameter block as it came and the two fields it reads
// (its layout: smoother_fields.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "param_bytes.h"
#include "smoother_fields.h"

constexpr size_t SMOOTHER_PARAMS_BYTES = SMOOTHER_PARAMS.blockSize;

struct SmootherParams {
    uint8_t block[SMOOTHER_PARAMS_BYTES];  // the host's block as it came
    int16_t jumpThreshold;                 // the largest change of value that stays a jump
    int16_t rampStep;                      // ticks between successive ramp events
};

inline SmootherParams readSmootherParams(const void* params)
{
    SmootherParams s{};
    std::memcpy(s.block, params, SMOOTHER_PARAMS_BYTES);
    s.jumpThreshold = readI16(s.block, offsetOf(SMOOTHER_PARAMS, "jumpThreshold"));
    s.rampStep = readI16(s.block, offsetOf(SMOOTHER_PARAMS, "rampStep"));
    return s;
}

// A threshold or step of 0 or below defines no ramp (no count, no spacing):
// such settings smooth nothing.
inline bool canSmooth(const SmootherParams& s) { return s.jumpThreshold > 0 && s.rampStep > 0; }
