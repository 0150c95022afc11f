/*
 * Builds the parameter blocks the benchmarks pass to each converter, as 16-bit little-endian
 * fields over zeros, with 8-byte doubles where set, and gives the spare room each converter's call
 * gets.
 */
#include "bench_settings.h"

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Low byte first; a negative value keeps its two's-complement bits, so -1 gives 0xFF 0xFF. Each
// offset + 1 must lie below size.
std::vector<uint8_t> block(size_t size, std::initializer_list<std::pair<size_t, int>> fields)
{
    std::vector<uint8_t> bytes(size, 0);
    for (auto [offset, value] : fields) {
        bytes[offset] = uint8_t(value);
        bytes[offset + 1] = uint8_t(unsigned(value) >> 8);
    }
    return bytes;
}

void putDouble(std::vector<uint8_t>& bytes, size_t offset, double value)
{
    std::memcpy(bytes.data() + offset, &value, 8);
}

std::vector<uint8_t> articulatorSettings()
{
    // 808 bytes reach the last field readSettings reads, at 806; by its offsets this sets tempo
    // 110, length 90 and velocity 80 percent and an envelope step of 24, with the override off.
    std::vector<uint8_t> articulator =
        block(808, {{2, 16}, {6, 127}, {16, 1}, {792, 110}, {794, 90}, {796, 80}, {800, 24}});
    // Every curve varies from point to point, so none lies on a single value.
    for (int i = 0; i < 128; ++i) {
        articulator[24 + 2 * i] = uint8_t(80 + i % 40);
        articulator[280 + 2 * i] = uint8_t(i % 30);  // 256 + i % 30, little-endian
        articulator[281 + 2 * i] = 1;
        articulator[536 + 2 * i] = uint8_t(i % 20);
    }
    return articulator;
}

}  // namespace

std::vector<uint8_t> benchSettings(std::string_view converter)
{
    if (converter == "quantizer") return block(10, {{2, 16}, {4, 7}, {6, 7}});
    if (converter == "smoother") return block(12, {{4, 4}, {6, 3}});
    if (converter == "phraser") return block(10, {{6, 2}, {8, 10}});
    if (converter == "doubler") {
        // Distance from the previous phrase marker, 0 .. 32767 sixteenths of a quarter.
        std::vector<uint8_t> doubler = block(42, {{2, 16}, {6, 127}, {12, 32767}, {14, 4}, {22, 12}, {26, 2}, {28, 1}});
        putDouble(doubler, 34, 0.8);
        return doubler;
    }
    if (converter == "roller") {
        std::vector<uint8_t> roller = block(140, {{2, 16}, {4, 38}, {6, 42}, {60, 1}, {68, 1}, {132, 1}});
        putDouble(roller, 100, 0.9);
        return roller;
    }
    if (converter == "articulator") return articulatorSettings();
    throw std::invalid_argument("no benchmark settings for " + std::string(converter));
}

int benchSpareFactor(std::string_view converter)
{
    if (converter == "quantizer") return 0;
    if (converter == "phraser" || converter == "doubler") return 1;
    if (converter == "roller") return 8;
    // Any other name, unknown ones included, gets 16 rather than an error.
    return 16;  // smoother, articulator
}
