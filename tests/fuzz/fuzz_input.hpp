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

} // namespace qrn::fuzz
