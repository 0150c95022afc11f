// An answer of the JSON API, built without the HTTP library so that the
// handlers stay plain functions.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "zorp/engine.h"

struct ApiResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

ApiResponse jsonResponse(const nlohmann::json& body, int status = 200);

// {"error": message, "kind": "usage"|"data"|...}: what the page shows.
ApiResponse errorResponse(int status, const std::string& message, const std::string& kind = "usage");

// An engine error as the page shows it: 400, its message and kind, and
// what is at fault as data, each only when part of it: "option"
// ("channels", "tracks", "converters", "settings"), "converter", "field",
// "value", "track" and "presetText" (counted from 1), "presetFile" and
// "reason" (what is wrong, naming no flag), so that the page shows it at
// the field it names.
ApiResponse engineError(const zorp::Error& error);
