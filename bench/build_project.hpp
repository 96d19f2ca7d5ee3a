#pragma once
// What the whole-build benchmarks share: WAV bytes made in code, a quiet run
// log, and the sizes of what a build leaves.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <unistd.h>

#include "platform/user_file.hpp"
#include "qrn-build/build_outputs.hpp"
#include "qrn-build/build_steps.hpp"

namespace qrn::bench {

namespace fs = std::filesystem;

inline void put_le(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The header of a 16-bit PCM WAV.
inline std::string wav_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t frames)
{
    const std::uint32_t data = frames * channels * 2;
    std::string h = "RIFF";
    put_le(h, 36 + data, 4);
    h += "WAVEfmt ";
    put_le(h, 16, 4);
    put_le(h, 1, 2);
    put_le(h, channels, 2);
    put_le(h, rate, 4);
    put_le(h, rate * channels * 2, 4);
    put_le(h, channels * 2, 2);
    put_le(h, 16, 2);
    h += "data";
    put_le(h, data, 4);
    return h;
}

inline void write_bytes(const fs::path& path, const std::string& bytes)
{
    if (!platform::write_atomic(path, bytes)) throw std::runtime_error("cannot write " + path.string());
}

// A run log that shows the first warnings and every error.
class QuietLog final : public BuildLog {
public:
    void info(std::string_view) override {}
    void warn(std::string_view m) override
    {
        if (++warned_ <= 3) fmt::print("  warning: {}\n", m);
    }
    void error(std::string_view m) override { fmt::print("  error: {}\n", m); }
    std::size_t warnings() const override { return warned_; }
    Result<void> check_write_error() const override { return {}; }

private:
    std::size_t warned_ = 0;
};

// Every regular file below the folder.
inline std::uint64_t folder_bytes(const fs::path& folder)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

// The seven outputs of a build.
inline std::uint64_t output_bytes(const fs::path& folder)
{
    std::uint64_t bytes = 0;
    for (const std::string_view name : BUILD_OUTPUT_FILES) bytes += fs::file_size(folder / name);
    return bytes;
}

// This process's writes so far, all its threads, ended ones included
// (Linux's /proc/self/io): `wchar` the bytes handed to write calls,
// `write_bytes` the bytes it sent towards the disk.
struct WriteCounters {
    std::uint64_t wchar = 0;
    std::uint64_t write_bytes = 0;
};

// Hands every file system's dirty pages to the disk, so that a timed run
// does not wait for what was written before it.
inline void flush_to_disk() { ::sync(); }

inline WriteCounters write_counters()
{
    std::ifstream io("/proc/self/io");
    WriteCounters counters;
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") counters.wchar = value;
        if (key == "write_bytes:") counters.write_bytes = value;
    }
    return counters;
}

inline double gib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1u << 30); }

} // namespace qrn::bench
