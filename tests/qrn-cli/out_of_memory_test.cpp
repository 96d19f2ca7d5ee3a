// Allocation failures anywhere in a run of `number`, through an allocation
// seam: this test program's own operator new, which fails the allocation it
// is told to (AddressSanitizer would end the process on a real failure). Each
// failure ends the run in an orderly way, and the files stay whole.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-cli/cli.hpp"

namespace {

// How many more allocations succeed before one fails; negative: none fails.
std::atomic<long> allocations_until_failure{-1};
// Allocations counted while counting is on.
std::atomic<long> allocations_counted{0};
std::atomic<bool> counting{false};

void* allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) allocations_counted.fetch_add(1, std::memory_order_relaxed);
    if (allocations_until_failure.load(std::memory_order_relaxed) >= 0 &&
        allocations_until_failure.fetch_sub(1, std::memory_order_relaxed) == 0)
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

// The replacements pair malloc with free; the compiler, seeing a delete of
// what it takes for a new, would call that a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qrn {
namespace {

using qrn::testing::entry_names;
using qrn::testing::read_file;
using qrn::testing::TempDir;
using qrn::testing::write_file;

constexpr const char* SCRIPT = "@cast\n"
                               "先生:四国めたん:ノーマル,voicevox\n"
                               "白衣を着ている\n"
                               "\n"
                               "@scene 教室 room_size=0.3\n"
                               "@script\n"
                               "#paragraph 朝\n"
                               "先生(pan=0.3,style=あまあま): 'おはよう|おはよー'\n"
                               "#cut\n"
                               "#visual (image) 窓\n"
                               "#note 窓を開ける\n"
                               "先生: いい天気だね\n"
                               "#unknown\n";
constexpr const char* OLD_BACKUP = "the backup of an earlier run";
constexpr const char* OLD_PAGE = "the page of an earlier run";

struct NumberRun {
    int exit_code = 0;
    std::string err;
};

// `quorvane number` in this process; the allocation numbered `failing` (from
// 0) of the run fails, or none when it is negative. Counts the run's
// allocations.
NumberRun number(const std::filesystem::path& script, long failing = -1)
{
    const std::vector<std::string> args = {"number", path_to_utf8(script)};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    allocations_counted = 0;
    counting = true;
    allocations_until_failure = failing;
    const int code = cli_main(args);
    allocations_until_failure = -1;
    counting = false;
    ::testing::internal::GetCapturedStdout();
    return {code, ::testing::internal::GetCapturedStderr()};
}

void prepare(const TempDir& folder)
{
    write_file(folder / "台本.txt", SCRIPT);
    write_file(folder / "台本.bak", OLD_BACKUP);
    write_file(folder / "台本.html", OLD_PAGE);
}

TEST(OutOfMemory, EveryFailedAllocationOfNumberEndsTheRunAndLeavesTheFilesWhole)
{
    TempDir reference;
    prepare(reference);
    const NumberRun clean = number(reference / "台本.txt");
    ASSERT_EQ(clean.exit_code, 1) << clean.err; // the unknown command warns
    const long total = allocations_counted.load();
    const std::string numbered = read_file(reference / "台本.txt");
    const std::string page = read_file(reference / "台本.html");
    ASSERT_GT(total, 100);

    // Every allocation of a run fails once, in a run of its own.
    for (long failing = 0; failing < total; ++failing) {
        TempDir folder;
        prepare(folder);
        const NumberRun run = number(folder / "台本.txt", failing);
        const std::string at = "allocation " + std::to_string(failing) + " of " + std::to_string(total);

        if (run.exit_code == 2) {
            EXPECT_TRUE(run.err.find("[ERROR] ") != std::string::npos) << at << ": " << run.err;
        } else {
            EXPECT_EQ(run.exit_code, 1) << at << ": " << run.err;
        }
        const std::string script = read_file(folder / "台本.txt");
        EXPECT_TRUE(script == SCRIPT || script == numbered) << at;
        const std::string backup = read_file(folder / "台本.bak");
        EXPECT_TRUE(backup == OLD_BACKUP || backup == SCRIPT) << at;
        const std::string html = read_file(folder / "台本.html");
        EXPECT_TRUE(html == OLD_PAGE || html == page) << at;
        // A new script always has its backup.
        if (script == numbered) {
            EXPECT_EQ(backup, SCRIPT) << at;
        }
        for (const std::string& name : entry_names(folder.path())) {
            EXPECT_FALSE(name.ends_with(".tmp")) << at << ": " << name;
        }
        // Failures before the first write change nothing and say so.
        if (run.err.find("メモリが足りません\n[ERROR] 何も書き換えていません") != std::string::npos) {
            EXPECT_EQ(script, SCRIPT) << at;
            EXPECT_FALSE(std::filesystem::exists(folder / "台本.ids")) << at;
        }
    }
}

} // namespace
} // namespace qrn
