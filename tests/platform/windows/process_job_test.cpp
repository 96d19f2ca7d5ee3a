#include "platform/process_job.hpp"

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "job_support.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/thread_resume.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;
using testing::ends_soon;
using testing::runs_after;

struct Family {
    DWORD child = 0;
    DWORD grandchild = 0;
};

class ProcessJobTest : public ::testing::Test {
protected:
    // Whatever a test leaves running ends with it.
    ~ProcessJobTest() override
    {
        for (const DWORD id : started) testing::end_process(id);
    }

    // A name of this test's own: named jobs are shared by the whole session.
    static std::string fresh_name()
    {
        std::random_device random;
        return "Qrn_Test_Job_" + std::to_string(random()) + std::to_string(random());
    }

    // Starts the child into the job, lets it run and reads both ids.
    Family start_family(ProcessJob& job, const std::string& file_name = "ids")
    {
        const auto file = dir / file_name;
        auto child = JobChild::start(testing::job_child_path(), {"parent", path_utf8_bytes(file)});
        EXPECT_TRUE(child) << child.error().message();
        if (!child) return {};
        EXPECT_TRUE(job.assign(*child));
        EXPECT_TRUE(child->resume());
        Family family;
        std::istringstream ids(testing::wait_for_written(file));
        ids >> family.child >> family.grandchild;
        started.insert(started.end(), {family.grandchild, family.child});
        EXPECT_EQ(family.child, static_cast<DWORD>(child->id()));
        return family;
    }

    testing::TempDir dir;
    std::string name = fresh_name();
    std::vector<DWORD> started;
};

TEST_F(ProcessJobTest, TheChildAndItsGrandchildEndWhenTheLastHandleCloses)
{
    auto first = ProcessJob::open(name);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->created());
    auto second = ProcessJob::open(name);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created());

    const Family family = start_family(*first);
    ASSERT_NE(family.grandchild, 0u);
    first->release();
    EXPECT_TRUE(runs_after(family.child, 300ms));
    EXPECT_TRUE(runs_after(family.grandchild, 0ms));
    second->release();
    EXPECT_TRUE(ends_soon(family.child));
    EXPECT_TRUE(ends_soon(family.grandchild));
}

TEST_F(ProcessJobTest, AHolderKilledOutrightLetsGoLikeAClose)
{
    auto job = ProcessJob::open(name);
    ASSERT_TRUE(job);
    const Family family = start_family(*job);
    auto holder = testing::start_job_child({"holder", name, path_utf8_bytes(dir / "held")});
    EXPECT_EQ(testing::wait_for_written(dir / "held"), "existing\n");

    job->release();
    EXPECT_TRUE(runs_after(family.child, 300ms));
    ASSERT_TRUE(::TerminateProcess(static_cast<HANDLE>(holder.native_process()), 1));
    EXPECT_TRUE(ends_soon(family.child));
    EXPECT_TRUE(ends_soon(family.grandchild));
}

TEST_F(ProcessJobTest, AJobThatExistsIsUsedWithoutChangingIt)
{
    // Made by another program, without a limit.
    const std::wstring full_name = L"Local\\" + utf8_to_path(name).native();
    const HANDLE other = ::CreateJobObjectW(nullptr, full_name.c_str());
    ASSERT_NE(other, nullptr);
    auto job = ProcessJob::open(name);
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->created());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    ASSERT_TRUE(::QueryInformationJobObject(other, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr));
    EXPECT_EQ(limits.BasicLimitInformation.LimitFlags, 0u);
    ::CloseHandle(other);

    // A job of ours is made to end what it holds on the last close.
    auto own = ProcessJob::open(fresh_name());
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->created());
}

TEST_F(ProcessJobTest, AChildEndedDirectlyIsGoneAndHasNoThreadToResume)
{
    auto child = JobChild::start(testing::job_child_path(), {"wait"});
    ASSERT_TRUE(child);
    const auto id = static_cast<DWORD>(child->id());
    EXPECT_TRUE(child->end(20s));
    EXPECT_FALSE(runs_after(id, 0ms));
    // Its handle keeps the id; an ended process has no thread.
    const auto resumed = windows::resume_process_threads(id);
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), PlatformErrc::no_threads);
}

TEST_F(ProcessJobTest, AMissingProgramIsNotFoundAndAJapaneseArgumentArrives)
{
    const auto missing = JobChild::start(dir / "no-such-engine.exe", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

    auto job = ProcessJob::open(name);
    ASSERT_TRUE(job);
    const Family family = start_family(*job, "台本 の id");
    EXPECT_NE(family.grandchild, 0u);
}

} // namespace
} // namespace qrn::platform
