// Runs a command and writes what the kernel counted for it to standard
// output, on one line: its peak resident memory in kilobytes, its minor and
// major page faults, and the nanoseconds from starting it to its end. Exits
// 0 only when the command did.
//
// A benchmark starts a program through this small one because a process's
// peak counts what the process held before it started another program:
// started from the benchmark itself, the program's peak would be the
// benchmark's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_usage COMMAND [ARGUMENT...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    long nanoseconds = (end.tv_sec - start.tv_sec) * 1000000000L + (end.tv_nsec - start.tv_nsec);
    std::printf("%ld %ld %ld %ld\n", usage.ru_maxrss, usage.ru_minflt, usage.ru_majflt, nanoseconds);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
