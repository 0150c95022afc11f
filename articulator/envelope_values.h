// The value functions of the three envelopes: a value v at offset o of a
// note of length L, shaped by a 128-point curve at strength S.
#pragma once

#include <cstdint>

// trunc(o * 128 / L), clamped to 0..127.
int curveIndex(int32_t o, int32_t L);

// The curve's deviation from its neutral point at offset o; on notes longer
// than the curve it moves in proportion toward the next point. Not truncated.
double curveDeviation(const int16_t* curve, int16_t neutral, int32_t o, int32_t L);

// 0..127
int32_t expressionAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L);
// 0..127, from the point itself (no interpolation)
int32_t modulationAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L);
// -256..255, in coarse bend steps
int32_t pitchBendAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L);
