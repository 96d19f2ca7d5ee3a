// `quorvane.exe number` on a read-only script: the script is replaced and
// stays read-only, as a POSIX rename replaces a file of mode 0444 in a
// writable folder and the file keeps its mode; the backup and the page are
// ordinary writable files, also where read-only ones lay before. The ID
// record keeps its own attribute, as the script does.

#include <gtest/gtest.h>

#include <windows.h>

#include "../number_texts.hpp"
#include "demo_project.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

bool is_read_only(const fs::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void make_read_only(const fs::path& path)
{
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), ::GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY));
}

TEST(WindowsNumber, AReadOnlyScriptStaysSoAndItsBackupAndPageAreWritable)
{
    for (const bool outputs_were_read_only : {false, true}) {
        SCOPED_TRACE(outputs_were_read_only ? "read-only outputs of an earlier run" : "no earlier outputs");
        TempDir folder;
        write_file(folder / "台本.txt", SCRIPT);
        if (outputs_were_read_only) {
            for (const char* name : {"台本.bak", "台本.html", "台本.ids"}) {
                write_file(folder / name, "");
                make_read_only(folder / name);
            }
        }
        make_read_only(folder / "台本.txt");

        const ProgramRun run = quorvane({"number", "台本.txt"}, folder.path());
        EXPECT_EQ(run.exit_code, 0u) << run.err;
        EXPECT_EQ(run.out, SUMMARY);
        EXPECT_EQ(read_file(folder / "台本.txt"), NUMBERED);
        EXPECT_EQ(read_file(folder / "台本.bak"), SCRIPT);
        EXPECT_NE(read_file(folder / "台本.html"), "");
        EXPECT_NE(read_file(folder / "台本.ids"), "");
        EXPECT_TRUE(is_read_only(folder / "台本.txt"));
        EXPECT_FALSE(is_read_only(folder / "台本.bak"));
        EXPECT_FALSE(is_read_only(folder / "台本.html"));
        EXPECT_EQ(is_read_only(folder / "台本.ids"), outputs_were_read_only);
        EXPECT_EQ(entry_names(folder.path()),
                  (std::set<std::string>{"台本.txt", "台本.bak", "台本.html", "台本.ids", ".quorvane.lock"}));
        // The temporary folder's removal must not stop at a read-only file.
        for (const char* name : {"台本.txt", "台本.ids"})
            ::SetFileAttributesW((folder / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

} // namespace
} // namespace qrn::testing
