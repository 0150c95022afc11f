/*
 * Computes the value an envelope event takes at offset o into a note of length L. curveIndex maps
 * o onto one of the 128 points, curveDeviation blends toward the next point on notes longer than
 * 128 ticks, and the three value functions scale that deviation by strength and clamp the result.
 */
#include "envelope_values.h"

#include <algorithm>
#include <cmath>

#include "settings.h"

namespace {

// Clamping before the conversion keeps it in range whatever the curve holds.
int32_t clampToInt(double v, int32_t low, int32_t high) { return int32_t(std::clamp(v, double(low), double(high))); }

}  // namespace

int curveIndex(int32_t o, int32_t L)
{
    // An offset of 30 into a 60-tick note gives trunc(3840 / 60) = 64, the middle point.
    double index = std::trunc((double(o) * 128.0) / double(L));
    return int(std::clamp(index, 0.0, double(CURVE_POINTS - 1)));
}

double curveDeviation(const int16_t* curve, int16_t neutral, int32_t o, int32_t L)
{
    int i = curveIndex(o, L);
    double g = curve[i] - neutral;
    if (L > CURVE_POINTS && i < CURVE_POINTS - 1) {
        // For L = 256, s is 2. At o = 5, i is 2 and o - s*i = 1, so the deviation moves halfway
        // toward point 3.
        double s = L * 0.0078125;  // ticks per curve point
        g = g + ((o - s * i) * ((curve[i + 1] - neutral) - g)) / s;
    }
    return g;
}

int32_t expressionAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L)
{
    double g = curveDeviation(curve, EXPRESSION_NEUTRAL, o, L);
    int32_t sv = strength * v;
    return clampToInt(v + std::trunc((sv * g) * 0.0001), 0, 127);
}

int32_t modulationAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L)
{
    int32_t product = curve[curveIndex(o, L)] * strength;
    return clampToInt(v + std::trunc(product * 0.01), 0, 127);
}

int32_t pitchBendAt(const int16_t* curve, int16_t strength, int32_t v, int32_t o, int32_t L)
{
    double g = curveDeviation(curve, PITCHBEND_NEUTRAL, o, L);
    return clampToInt(v + std::trunc((strength * g) * 0.01), -256, 255);
}
