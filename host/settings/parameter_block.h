// The packed little-endian parameter block a converter reads: one element
// of a field written or read back, int16 or double as the field says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/param_table.h"

void putField(std::vector<uint8_t>& block, const FieldInfo& f, size_t element, double value);
double getField(const std::vector<uint8_t>& block, const FieldInfo& f, size_t element);
