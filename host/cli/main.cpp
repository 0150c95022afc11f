// The zorp command-line tool.
#include "cli/cli.h"
#include "cli/run_memory.h"

int main(int argc, char** argv)
{
    keepFreedMemoryForTheRun();
    return runCli(argc, argv);
}
