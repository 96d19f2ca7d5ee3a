#pragma once
// The readers under fuzzing take paths: each input goes to one scratch file
// per process, removed when the fuzzer exits.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace qrn::fuzz {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& extension)
        : path_(std::filesystem::temp_directory_path() /
                ("qrn-fuzz-" + std::to_string(std::random_device{}()) + extension))
    {
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) const
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }

private:
    std::filesystem::path path_;
};

} // namespace qrn::fuzz
