#include "qrn-render/materials.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include "../support/temp_dir.hpp"
#include "qrn-base/error.hpp"

namespace qrn {
namespace {

// The current folder moved down a chain of folders whose whole path is
// longer than the system resolves (PATH_MAX), reached one name at a time;
// everything put there and the current folder itself are given back at the end.
class DeepCurrentFolder {
public:
    explicit DeepCurrentFolder(const std::filesystem::path& base) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (back_ < 0 || ::chdir(base.c_str()) != 0) return;
        for (std::size_t length = base.native().size(); length <= PATH_MAX; length += NAME.size() + 1) {
            if (::mkdir(NAME.c_str(), 0700) != 0 || ::chdir(NAME.c_str()) != 0) return;
            ++depth_;
        }
        reached_ = true;
    }
    DeepCurrentFolder(const DeepCurrentFolder&) = delete;
    DeepCurrentFolder& operator=(const DeepCurrentFolder&) = delete;
    ~DeepCurrentFolder()
    {
        ::unlink("tracks/S01.png");
        ::rmdir("tracks");
        for (; depth_ > 0; --depth_)
            if (::chdir("..") != 0 || ::rmdir(NAME.c_str()) != 0) break;
        if (back_ >= 0) {
            if (::fchdir(back_) != 0) std::terminate();
            ::close(back_);
        }
    }
    bool reached() const { return reached_; }

private:
    static inline const std::string NAME = std::string(200, 'd');
    int back_;
    int depth_ = 0;
    bool reached_ = false;
};

// A material whose real location the system cannot give is not said to lie
// outside tracks: the problem says that its location is unknown, and why.
TEST(MaterialLocation, AnUnresolvableMaterialSaysSoWithTheSystemsReason)
{
    qrn::testing::TempDir root;
    DeepCurrentFolder deep(root.path());
    ASSERT_TRUE(deep.reached());
    ASSERT_EQ(::mkdir("tracks", 0700), 0);
    qrn::testing::write_file("tracks/S01.png", "x");
    const auto r = resolve_materials("tracks", std::vector<MaterialCut>{{"S01-C01", std::nullopt}});
    const std::string reason = Error::from_io(std::make_error_code(std::errc::filename_too_long)).to_string();
    EXPECT_EQ(r.problems, std::vector<std::string>{"S01-C01: 素材 S01.png の場所を確かめられません: " + reason});
    EXPECT_TRUE(r.missing.empty());
    EXPECT_TRUE(r.materials.empty());
}

} // namespace
} // namespace qrn
