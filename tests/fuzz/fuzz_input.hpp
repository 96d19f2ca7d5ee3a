#pragma once
// The readers under fuzzing take paths: each input goes to one scratch file
// per process, in a temporary folder removed when the fuzzer exits.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "../support/temp_dir.hpp"

namespace qrn::fuzz {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& extension) : path_(folder_ / ("input" + extension)) {}

    const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) const
    {
        testing::write_file(path_, std::string_view(reinterpret_cast<const char*>(data), size));
        return path_;
    }

private:
    testing::TempDir folder_;
    std::filesystem::path path_;
};

// A take decoded from the bytes in memory must read exactly as its file does.
template <class Take>
void expect_same_take(const Take& from_file, const Take& from_memory)
{
    if (from_file.has_value() != from_memory.has_value()) __builtin_trap();
    if (from_file ? *from_file != *from_memory : from_file.error() != from_memory.error()) __builtin_trap();
}

} // namespace qrn::fuzz
