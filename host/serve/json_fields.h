// Reading the JSON bodies of requests: each value checked for its kind,
// with messages that name the key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Parses `text` into `body`: a JSON object holding only `keys`.
std::optional<std::string> parseRequestBody(const std::string& text, const std::vector<std::string>& keys,
                                            nlohmann::json& body);

// Each leaves `out` alone when the key is missing or null.
std::optional<std::string> textField(const nlohmann::json& body, const std::string& key, std::string& out);
std::optional<std::string> textListField(const nlohmann::json& body, const std::string& key,
                                         std::vector<std::string>& out);
std::optional<std::string> flagField(const nlohmann::json& body, const std::string& key, bool& out);
// A whole number from `low` to `high`.
std::optional<std::string> numberField(const nlohmann::json& body, const std::string& key, double low, double high,
                                       std::optional<double>& out);
