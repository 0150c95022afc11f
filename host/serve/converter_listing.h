// The converters as the page builds its inputs from them.
#pragma once

#include "api_response.h"

// {"converters": [{"name", "summary", "notes", "channels", "readsClock",
//   "fields": [{"name", "type", "count", "low", "high", "defaults", "unit",
//   "help"}]}], "aspects": [...]}: describeConverters() in JSON.
ApiResponse listConverters();
