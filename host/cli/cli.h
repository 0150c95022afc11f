// The command line: zorp convert | dump | picture | help. Returns the exit status:
// 0 success, 1 bad data, 2 bad usage.
#pragma once

int runCli(int argc, char** argv);
