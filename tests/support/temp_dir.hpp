#pragma once
// A fresh folder of its own for each test, under the system's temporary
// folder, removed with all its content when the test ends: also when the
// test left folders without write or search permission behind, which an
// ordinary user could not empty (root could). Plus small file helpers for
// the tests that work in one.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/path_text.hpp"

namespace qrn::testing {

class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        // create_directory is false for a name that is taken: then another name.
        do {
            path_ = base / fmt::format("qrn-test-{:08x}{:08x}", random(), random());
        } while (!std::filesystem::create_directory(path_));
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Write and search permission first, from the top down, so that every
        // folder can be listed and emptied; links are not followed.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        std::error_code error;
        fs::remove_all(path_, error);
        if (error)
            std::fprintf(stderr, "cannot remove %s: %s\n", platform::path_utf8_bytes(path_).c_str(),
                         error.message().c_str());
    }

    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8, also on Windows.
    std::filesystem::path operator/(std::string_view name) const { return path_ / platform::utf8_to_path(name); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names of a folder's entries.
inline std::set<std::string> entry_names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(platform::path_utf8_bytes(entry.path().filename()));
    return names;
}

} // namespace qrn::testing
