// The parameter blocks the benchmarks call each converter with, shared with
// the tests that prove the fast paths on the benchmarks' music.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The block for "quantizer", "smoother", "phraser", "doubler", "roller" or
// "articulator"; throws on any other name.
std::vector<uint8_t> benchSettings(std::string_view converter);

// Records of room a call gets behind its list, per record of the list: what
// the converter appends to the benchmarks' lists at most.
int benchSpareFactor(std::string_view converter);
