// Event lists written as readable tables, one record a line (or ';'):
//   <time> note <key> <velocity> <length> [ch=<c>] [st=<s>]
//   <time> cc <number> <value> [ch=<c>]
//   <time> bend <bendValue 0..16383> [ch=<c>]
//   <time> tempo <bpm>
//   <time> phrase [<byte5>]
//   <time> end
//   <time> raw <b3> <b4> <b5> <b6> <b7>        (hex bytes)
// formatEvents writes the canonical form; a record whose unused bytes are
// not zero is written raw, so no byte goes unseen in a comparison.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records.h"

std::vector<Event> parseEvents(std::string_view table);
std::string formatEvent(const Event& e);
std::string formatEvents(const std::vector<Event>& events);
// The canonical form of a table, for comparing with formatEvents output.
std::string canonicalTable(std::string_view table);
