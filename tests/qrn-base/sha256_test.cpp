#include "qrn-base/sha256.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace qrn {
namespace {

using qrn::testing::TempDir;
using qrn::testing::write_file;

TEST(Sha256, KnownDigestsOfFilesAndBytes)
{
    struct Case {
        std::string bytes;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // One byte more than the read buffer: the file's digest spans two reads.
        {std::string((1 << 20) + 1, 'a'), "4a3f0c0c213adea174f9a3d4c13177315b588bdb2e9c1012d3d0bf0453ca0f6a"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "f", c.bytes);
        EXPECT_EQ(sha256_file(dir / "f").value(), c.digest);
        EXPECT_EQ(sha256_hex(c.bytes), c.digest);
    }
    EXPECT_EQ(sha256_file(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace qrn
