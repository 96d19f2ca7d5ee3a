// A save killed at any moment, by a signal to a forked copy of the test.

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "editor_support.hpp"
#include "qrn-bubbles/save.hpp"
#include "qrn-render/bubbles_reader.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

// A save killed at any moment leaves the old file or the new one, whole.
TEST(Save, KilledSaveLeavesOldOrNewFile)
{
    TempDir dir;
    auto model = editor_model(dir.path());
    ASSERT_TRUE(api_save(*model, {}));
    const std::string old_text = read_file(dir.path() / "bubbles.json");
    Placements big;
    for (int i = 0; i < 3000; ++i) big.emplace(fmt::format("S99-L{:05}", i), bubble(1, 1, 10, 10));
    model->saved_manual.replace(big);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) (void)api_save(*model, {});
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 1500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = read_file(dir.path() / "bubbles.json");
        if (now != old_text) {
            auto loaded = load_bubbles_file(now);
            ASSERT_TRUE(loaded) << "round " << round;
            EXPECT_EQ(loaded->items.size(), 3000u);
        }
    }
}

} // namespace
} // namespace qrn::testing
