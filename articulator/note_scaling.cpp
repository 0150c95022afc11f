#include "note_scaling.h"

#include <algorithm>
#include <cmath>

int32_t scaleByPercent(int32_t v, int16_t percent, int16_t strength, int32_t low, int32_t high)
{
    // The product can pass 32 bits (long notes, large percentages): formed in
    // 64 bits, where it is exact and converts to double exactly.
    int64_t product = int64_t(percent - 100) * strength * v;
    double scaled = double(v) + std::trunc(double(product) * 0.0001);
    return int32_t(std::clamp(scaled, double(low), double(high)));
}

int32_t cutAtSameKey(const Event* note, int32_t n)
{
    int32_t start = eventTime(*note);
    int32_t end = start + n;
    for (const Event* e = note + 1; !isEndEvent(*e) && eventTime(*e) < end; ++e) {
        if (isNote(*e) && noteKey(*e) == noteKey(*note)) return std::max(eventTime(*e) - start, 1);
    }
    return std::max(n, 1);
}

int32_t gapToNextNote(const Event* note)
{
    return eventTime(*nextNoteOrEnd(note)) - eventTime(*note);
}
