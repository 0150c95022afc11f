#include "converter_listing.h"

#include "settings_json.h"

ApiResponse listConverters() { return jsonResponse(converterListing()); }
