#pragma once
// A test with a folder of its own for the sound files it writes.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "wav_builder.hpp"

namespace qrn::test {

class WavFolder : public ::testing::Test {
protected:
    // The bytes of `spec` written as `name` in the folder.
    std::filesystem::path wav(const std::string& name, const WavSpec& spec)
    {
        const auto path = dir_ / name;
        write_bytes(path, wav_bytes(spec));
        return path;
    }
    qrn::testing::TempDir dir_;
};

} // namespace qrn::test
