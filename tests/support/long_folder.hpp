#pragma once
// A folder whose path is longer than the 260 characters (MAX_PATH) that
// Windows long allowed, under a test's own folder, as a project deep in a
// synchronised folder is: Japanese names with spaces, made and removed by the
// OS layer itself, which reaches such paths where the C++ runtime may not.

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/path_text.hpp"

namespace qrn::testing {

class LongFolder {
public:
    explicit LongFolder(const std::filesystem::path& base, std::size_t longer_than = 300)
        : top_(base / platform::utf8_to_path("深い フォルダ")), path_(top_)
    {
        for (int i = 1; path_.native().size() <= longer_than; ++i)
            path_ /= platform::utf8_to_path(fmt::format("{:02} 番目の 階層の 長い 名前の フォルダ", i));
        made_ = platform::create_folders(path_).has_value();
    }
    LongFolder(const LongFolder&) = delete;
    LongFolder& operator=(const LongFolder&) = delete;
    ~LongFolder() { (void)platform::remove_tree(top_); }

    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8.
    std::filesystem::path operator/(std::string_view name) const { return path_ / platform::utf8_to_path(name); }

private:
    std::filesystem::path top_;
    std::filesystem::path path_;
    bool made_ = false;
};

} // namespace qrn::testing
