#pragma once
// The process's resident memory, as the benchmarks that look for what a series leaves behind read it.

#include <unistd.h>

#include <fstream>

inline double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
