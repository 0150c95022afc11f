/*
 * Builds the API's JSON answers: `jsonResponse` serialises a body with a status, and
 * `errorResponse` and `engineError` build the error shapes on top of it. Every error ends up as an
 * object with "error" and "kind", which the page reads.
 */
#include "serve/api_response.h"

using nlohmann::json;

ApiResponse jsonResponse(const nlohmann::json& body, int status)
{
    // Invalid UTF-8 (a track name in another encoding) becomes U+FFFD
    // instead of throwing.
    return {status, "application/json", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

ApiResponse errorResponse(int status, const std::string& message, const std::string& kind)
{
    // Any status may be given here; only `engineError` fixes it at 400.
    return jsonResponse({{"error", message}, {"kind", kind}}, status);
}

ApiResponse engineError(const zorp::Error& error)
{
    // Any kind other than usage is reported as "data".
    json body{{"error", error.message}, {"kind", error.kind == zorp::ErrorKind::usage ? "usage" : "data"}};
    auto add = [&body](const char* key, const std::string& part) {
        // Empty parts are left out, so the page sees only the keys that point at something.
        if (!part.empty()) body[key] = part;
    };
    add("option", error.option);
    add("converter", error.converter);
    add("field", error.field);
    add("value", error.value);
    add("presetFile", error.presetFile);
    add("reason", error.reason);
    // The engine's index is from 0, so a track stored as 2 is sent as 3.
    if (error.track) body["track"] = *error.track + 1;  // counted from 1, as the page counts tracks
    if (error.presetText) body["presetText"] = *error.presetText + 1;
    return jsonResponse(body, 400);
}
