// The tool's fixed texts: its version, 'zorp help', and the footers of
// 'zorp --help' and 'zorp convert --help'.
#pragma once

#include <string>

// The tool in one line, for the head of the help texts.
extern const char* const TOOL_SUMMARY;

// The footer of 'zorp --help': examples, the converters, exit statuses.
std::string toolExamples();

// The footer of 'zorp convert --help': why channels are converted apart,
// and what the summary counts.
extern const char* const CHANNELS_HELP;

// "zorp 1.2.0", or "zorp (version not set)" when the build gave none.
std::string versionText();

// What 'zorp help' prints: the commands, the converters, exit statuses.
std::string generalHelp();
