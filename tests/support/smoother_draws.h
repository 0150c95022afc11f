// Smoother settings drawn for the equivalence tests of its walks.
#pragma once

#include <cstdint>
#include <random>

#include "../../smoother/smoother_params.h"

// A jump threshold from 1 to `mostJump` and a ramp step from 1 to 12 ticks:
// small enough that ramps crowd each other.
inline SmootherParams randomSmootherParams(std::mt19937& rng, uint32_t mostJump)
{
    uint8_t block[SMOOTHER_PARAMS_BYTES] = {};
    block[offsetOf(SMOOTHER_PARAMS, "jumpThreshold")] = uint8_t(1 + rng() % mostJump);
    block[offsetOf(SMOOTHER_PARAMS, "rampStep")] = uint8_t(1 + rng() % 12);
    return readSmootherParams(block);
}
