// The zorp command-line tool.
#include "cli.h"
#include "run_memory.h"

int main(int argc, char** argv)
{
    keepFreedMemoryForTheRun();
    return runCli(argc, argv);
}
