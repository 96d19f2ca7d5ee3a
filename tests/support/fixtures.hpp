#pragma once
// The fixture files under tests/fixtures, read where they are. The build
// names the folder in built_paths.hpp.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include "built_paths.hpp"

namespace qrn::testing {

// `relative` below the fixtures folder ("timeline/golden.json"); the folder
// itself when empty.
inline std::filesystem::path fixture_path(std::string_view relative = {})
{
    return std::filesystem::path(built::fixtures) / std::filesystem::path(std::string(relative));
}

// A fixture's bytes. A fixture that cannot be read stops the test here
// instead of reading as an empty text.
inline std::string read_fixture(std::string_view relative)
{
    const std::filesystem::path path = fixture_path(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the fixture " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace qrn::testing
