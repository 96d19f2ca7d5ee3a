#include "platform/process_job.hpp"

#include <gtest/gtest.h>

#include "../scoped_env.hpp"
#include "child_support.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;

// The user's runtime folder, and with it the lock folder, inside the test's folder.
class ProcessJobTest : public ::testing::Test {
protected:
    ProcessJobTest() { std::filesystem::permissions(runtime, std::filesystem::perms::owner_all); }

    qrn::testing::TempDir dir;
    std::filesystem::path runtime = dir.path();
    qrn::testing::ScopedEnv variable{"XDG_RUNTIME_DIR", runtime.string()};
};

TEST_F(ProcessJobTest, ItsRecordLivesInTheLockFolderAndTheLastReleaseEndsWhatWasAssigned)
{
    auto first = ProcessJob::open("Tessvale_Engine_k_1");
    auto second = ProcessJob::open("Tessvale_Engine_k_1");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->created());
    EXPECT_FALSE(second->created());
    EXPECT_TRUE(std::filesystem::is_regular_file(runtime / "Tessvale_Engine_k_1.job"));

    auto child = JobChild::start("/bin/sh", {"-c", "sleep 30 & echo $! > '" + (dir / "grandchild").string() + "'; wait"});
    ASSERT_TRUE(child);
    ASSERT_TRUE(first->assign(*child));
    ASSERT_TRUE(child->resume());
    const long grandchild = std::stol(qrn::testing::wait_for_content(dir / "grandchild"));
    const ProcessId id = child->id();

    EXPECT_TRUE(first->release());
    EXPECT_TRUE(qrn::testing::is_running(id));
    EXPECT_TRUE(second->release());
    EXPECT_FALSE(qrn::testing::is_running(id));
    EXPECT_TRUE(qrn::testing::ends_soon(grandchild));
}

TEST_F(ProcessJobTest, AChildEndedDirectlyGoesWithWhatItStarted)
{
    auto child = JobChild::start("/bin/sh", {"-c", "sleep 30 & echo $! > '" + (dir / "grandchild").string() + "'; wait"});
    ASSERT_TRUE(child);
    const long grandchild = std::stol(qrn::testing::wait_for_content(dir / "grandchild"));
    EXPECT_TRUE(child->end(10s));
    EXPECT_FALSE(qrn::testing::is_running(child->id()));
    EXPECT_TRUE(qrn::testing::ends_soon(grandchild));
    EXPECT_EQ(JobChild::start("/nonexistent/engine", {}).error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace qrn::platform
