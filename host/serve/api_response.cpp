#include "api_response.h"

ApiResponse jsonResponse(const nlohmann::json& body, int status)
{
    // Invalid UTF-8 (a track name in another encoding) becomes U+FFFD
    // instead of throwing.
    return {status, "application/json", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

ApiResponse errorResponse(int status, const std::string& message, const std::string& kind)
{
    return jsonResponse({{"error", message}, {"kind", kind}}, status);
}

ApiResponse engineError(const zorp::Error& error)
{
    return errorResponse(400, error.message, error.kind == zorp::ErrorKind::usage ? "usage" : "data");
}
