#pragma once
// The peak resident memory of the benchmark's process.

#include <fstream>
#include <string>

namespace qrn::bench {

// Peak resident set size of this process, in bytes (Linux's VmHWM).
inline double peak_rss_bytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib * 1024.0;
        }
        std::getline(status, key);
    }
    return 0.0;
}

} // namespace qrn::bench
