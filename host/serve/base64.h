// Base64 (RFC 4648, with padding): how the converted file travels in JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string base64Encode(const std::vector<uint8_t>& bytes);
