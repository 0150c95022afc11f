/*
 * Answers the converter listing request with `converterListing()` as its JSON body.
 */
#include "serve/converter_listing.h"

#include "picture/settings_json.h"

ApiResponse listConverters() { return jsonResponse(converterListing()); }
