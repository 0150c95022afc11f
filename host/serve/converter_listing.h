// The converters as the page builds its inputs from them.
#pragma once

#include "serve/api_response.h"

// {"converters": [{"name", "summary", "notes", "channels", "readsClock",
//   "fields": [{"name", "type", "count", "low", "high", "defaults", "unit",
//   "help", "kind", "defaultWords", "takes", "main", "choices" (grids)}]}],
//   "aspects": [...]}: describeConverters() in JSON, with each field's
//   musical words (field_words.h).
ApiResponse listConverters();
