// The value functions of the three envelopes: a value v at offset o of a
// note of length L, shaped by a 128-point curve at strength S. Inline: they
// run for every step of every envelope.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "articulator_params.h"

// v + trunc(x), clamped to low..high. Where x is well within 64 bits, as it
// is for every envelope value of a sane list, the sum is formed in whole
// numbers: the same as in doubles, which hold it exactly below 2^53 and
// clamp it to the same bound above. Otherwise it is clamped as a double
// before the conversion, which keeps that in range whatever the curve holds.
inline int32_t addTruncatedClamped(int32_t v, double x, int32_t low, int32_t high)
{
    if (std::fabs(x) < 0x1p62) return int32_t(std::clamp<int64_t>(v + int64_t(x), low, high));
    return int32_t(std::clamp(v + std::trunc(x), double(low), double(high)));
}

// trunc(o * 128 / L), clamped to 0..127; L > 0. The quotient is formed in
// whole numbers: o * 128 fits 32 bits for any offset between two 24-bit
// times, and the double quotient of two integers below 2^53 never rounds
// across a whole number, so truncating it gives the integer quotient.
inline int curveIndex(int32_t o, int32_t L)
{
    int32_t index = o * 128 / L;
    return std::clamp(index, 0, CURVE_POINTS - 1);
}

// The curve's deviation from its neutral point at offset o; on notes longer
// than the curve it moves in proportion toward the next point. Not truncated.
inline double curveDeviation(const int16_t* curve, int16_t neutral, int32_t o, int32_t L)
{
    int i = curveIndex(o, L);
    double g = curve[i] - neutral;
    if (L > CURVE_POINTS && i < CURVE_POINTS - 1) {
        double s = L * 0.0078125;  // ticks per curve point
        g = g + ((o - s * i) * ((curve[i + 1] - neutral) - g)) / s;
    }
    return g;
}

// 0..127
inline int32_t expressionAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L)
{
    double g = curveDeviation(curve, EXPRESSION_NEUTRAL, o, L);
    int32_t sv = strength * v;
    return addTruncatedClamped(v, (sv * g) * 0.0001, 0, 127);
}

// 0..127, from the point itself (no interpolation)
inline int32_t modulationAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L)
{
    int32_t product = curve[curveIndex(o, L)] * strength;
    return addTruncatedClamped(v, product * 0.01, 0, 127);
}

// -256..255, in coarse bend steps
inline int32_t pitchBendAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L)
{
    double g = curveDeviation(curve, PITCHBEND_NEUTRAL, o, L);
    return addTruncatedClamped(v, (strength * g) * 0.01, -256, 255);
}
