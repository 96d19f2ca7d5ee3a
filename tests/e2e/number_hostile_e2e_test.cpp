// `quorvane number` against what a hostile but ordinary folder can hold:
// FIFOs, devices and links where its files should be, files the user keeps
// private, a name as long as a file name can be, limits on file size and
// memory, a disk that fills up. The script is never damaged, nothing is
// written through a link, nothing the user keeps is widened, and a run never
// hangs or dies of a signal.

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "number_run.hpp"
#include "platform/read_file.hpp"
#include "process.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* NOT_REGULAR = "通常のファイルではありません";
constexpr const char* IS_LINK = "リンク(シンボリックリンク)なので開きません";

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// The names of temporaries a writer left behind.
std::set<std::string> temporaries(const fs::path& folder)
{
    std::set<std::string> found;
    for (const std::string& name : entry_names(folder))
        if (name.starts_with('.') && name.ends_with(".tmp")) found.insert(name);
    return found;
}

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

struct RefusalCase {
    const char* name;
    std::function<void(const TempDir&)> prepare; // the script is written before
    std::string err;
    std::set<std::string> files_after;
};

// Every file `number` opens is refused at once when it is a FIFO, a device or
// (where the run must not follow one) a link, with the message for that file.
TEST(NumberHostile, FifosDevicesAndLinksAreRefusedAtOnce)
{
    const std::string nothing = "[ERROR] 何も書き換えていません\n";
    std::vector<RefusalCase> cases = {
        {"script is a FIFO",
         [](const TempDir& f) {
             fs::remove(f / "台本.txt");
             make_fifo(f / "台本.txt");
         },
         std::string("[ERROR] 台本を読めません: 台本.txt: ") + NOT_REGULAR + "\n", {"台本.txt", LOCK}},
        {"record is a FIFO", [](const TempDir& f) { make_fifo(f / "台本.ids"); },
         std::string("[ERROR] .ids を読めません: 台本.ids: ") + NOT_REGULAR + "\n" + nothing,
         {"台本.txt", "台本.ids", LOCK}},
        // The record of the real case: a link to the user's credentials would
        // copy every "key = value" line of them into a new record.
        {"record links to a secret",
         [](const TempDir& f) {
             write_file(f / "credentials", "[default]\naws_secret_access_key = abc\nmax_scene=9\n");
             fs::create_symlink(f / "credentials", f / "台本.ids");
         },
         std::string("[ERROR] .ids を読めません: 台本.ids: ") + IS_LINK + "\n" + nothing,
         {"台本.txt", "台本.ids", "credentials", LOCK}},
        {"record links to a device", [](const TempDir& f) { fs::create_symlink("/dev/zero", f / "台本.ids"); },
         std::string("[ERROR] .ids を読めません: 台本.ids: ") + IS_LINK + "\n" + nothing, {"台本.txt", "台本.ids", LOCK}},
        {"lock file is a FIFO", [](const TempDir& f) { make_fifo(f / LOCK); },
         std::string("[ERROR] ロックファイルを開けません: ./.quorvane.lock: ") + NOT_REGULAR + "\n", {"台本.txt", LOCK}},
        // A planted link would make every run create a file where it points.
        {"lock file is a dangling link", [](const TempDir& f) { fs::create_symlink(f / "planted", f / LOCK); },
         std::string("[ERROR] ロックファイルを開けません: ./.quorvane.lock: ") + IS_LINK + "\n", {"台本.txt", LOCK}},
    };
    // A device node of its own can be made by root only.
    {
        TempDir probe;
        if (::mknod((probe / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
            cases.push_back({"record is a device",
                             [](const TempDir& f) {
                                 ASSERT_EQ(::mknod((f / "台本.ids").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
                             },
                             std::string("[ERROR] .ids を読めません: 台本.ids: ") + NOT_REGULAR + "\n" + nothing,
                             {"台本.txt", "台本.ids", LOCK}});
        }
    }

    for (const RefusalCase& c : cases) {
        TempDir folder;
        write_file(folder / "台本.txt", SCRIPT);
        c.prepare(folder);
        const auto result = number(folder.path());
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(entry_names(folder.path()), c.files_after) << c.name;
        if (fs::is_regular_file(fs::symlink_status(folder / "台本.txt"))) {
            EXPECT_EQ(read_file(folder / "台本.txt"), SCRIPT) << c.name;
        }
        if (fs::exists(folder / "credentials")) {
            EXPECT_EQ(read_file(folder / "credentials"), "[default]\naws_secret_access_key = abc\nmax_scene=9\n");
        }
        EXPECT_FALSE(fs::exists(folder / "planted")) << c.name;
    }
}

// A path that names no file to number, or to write beside, is an unreadable
// script, not a collision with the outputs.
TEST(NumberHostile, PathsWithoutAFileNameAreUnreadable)
{
    TempDir folder;
    fs::create_directory(folder / "sub");
    for (const std::string path : {"", ".", "..", "/", "sub/."}) {
        const auto result = number(folder / "sub", path);
        EXPECT_EQ(result.exit_code, 2) << path;
        EXPECT_EQ(result.err, "[ERROR] 台本を読めません: " + path + "\n") << path;
        EXPECT_TRUE(fs::is_empty(folder / "sub")) << path;
    }
}

// The replaced script keeps its permission bits, and the backup and the page,
// which hold the script's text, get the script's.
TEST(NumberHostile, PermissionsAreKeptAndNeverWidened)
{
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0444), fs::perms(0640)}) {
        TempDir folder;
        write_file(folder / "台本.txt", SCRIPT);
        write_file(folder / "台本.bak", "an older backup anyone could read");
        fs::permissions(folder / "台本.bak", fs::perms(0644));
        fs::permissions(folder / "台本.txt", mode);
        const auto result = number(folder.path());
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(read_file(folder / "台本.txt"), NUMBERED);
        EXPECT_EQ(mode_of(folder / "台本.txt"), mode);
        EXPECT_EQ(mode_of(folder / "台本.bak"), mode);
        EXPECT_EQ(mode_of(folder / "台本.html"), mode);
        EXPECT_EQ(read_file(folder / "台本.bak"), SCRIPT);
    }
}

// 82 kanji and ".txt" make a 250-byte name, valid on every system; the
// temporaries beside the script must stay within the 255 bytes a name may have.
TEST(NumberHostile, ScriptWithA250ByteNameIsNumbered)
{
    std::string stem;
    for (int i = 0; i < 82; ++i) stem += "漢";
    ASSERT_EQ(stem.size() + 4, 250u);
    TempDir folder;
    write_file(folder / (stem + ".txt"), SCRIPT);
    const auto result = number(folder.path(), stem + ".txt");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, SUMMARY);
    EXPECT_EQ(read_file(folder / (stem + ".txt")), NUMBERED);
    EXPECT_EQ(entry_names(folder.path()),
              (std::set<std::string>{stem + ".txt", stem + ".ids", stem + ".bak", stem + ".html", LOCK}));
}

// `number` under a file-size limit, with the signal that comes with the
// limit at its default (which ends a program that does not ignore it).
ProcessResult number_under_size_limit(const fs::path& folder, std::size_t bytes)
{
    return run_process({"sh", "-c", "exec prlimit --fsize=$0 \"$@\"", std::to_string(bytes), built::quorvane, "number", "台本.txt"},
                       folder);
}

// The limit, without the signal ignored, ends a program that writes past it.
bool size_limit_signals(const fs::path& folder)
{
    return run_process({"sh", "-c", "exec prlimit --fsize=10 sh -c 'exec head -c 100 /dev/zero > big'"}, folder)
               .exit_code == 128 + SIGXFSZ;
}

// A write past the file-size limit fails with the usual message instead of
// ending the run, and leaves no temporary; the backup and the page in place
// before stay whole.
TEST(NumberHostile, FileSizeLimitFailsTheWriteAndKeepsWhatWasThere)
{
    {
        TempDir probe;
        if (!size_limit_signals(probe.path())) GTEST_SKIP() << "the file-size signal is ignored by whoever started us";
    }
    const std::string too_large = os_message(std::errc::file_too_large);
    // A comment makes the script larger than its record, and its page larger still.
    const std::string script = std::string(SCRIPT) + "# " + std::string(400, 'x') + "\n";
    const std::string numbered = std::string(NUMBERED) + "# " + std::string(400, 'x') + "\n";
    const struct {
        const char* name;
        std::size_t limit;
        std::string err;
        bool script_replaced;
    } cases[] = {
        // Room for the record only: the backup fails.
        {"backup", 300, "[ERROR] .bak を書けません: " + too_large + "\n", false},
        // Room for the record, the backup and the script, not for the page.
        {"page", 1000, "[ERROR] 台本HTMLを書けません: " + too_large + "\n", true},
    };
    for (const auto& c : cases) {
        TempDir folder;
        write_file(folder / "台本.txt", script);
        write_file(folder / "台本.bak", "the backup of an earlier run");
        write_file(folder / "台本.html", "the page of an earlier run");
        const auto result = number_under_size_limit(folder.path(), c.limit);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(entry_names(folder.path()),
                  (std::set<std::string>{"台本.txt", "台本.ids", "台本.bak", "台本.html", LOCK}))
            << c.name;
        EXPECT_EQ(read_file(folder / "台本.txt"), c.script_replaced ? numbered : script) << c.name;
        EXPECT_EQ(read_file(folder / "台本.bak"), c.script_replaced ? script : "the backup of an earlier run") << c.name;
        EXPECT_EQ(read_file(folder / "台本.html"), "the page of an earlier run") << c.name;
        EXPECT_TRUE(temporaries(folder.path()).empty()) << c.name;
    }
}

// A script of `lines` dialogue lines, most of them short, so that its page is
// about twice its size.
std::string long_script(int lines)
{
    std::string text = "@cast\nA:B\n\n@scene\n@script\n#paragraph 朝\n";
    for (int i = 0; i < lines; ++i) text += "A: x\n";
    return text;
}

// On a small file system that fills up, a failed write leaves the file it was
// to replace as it was. Needs a mount namespace of our own for the small file
// system.
TEST(NumberHostile, FullDiskKeepsTheBackupAndThePage)
{
    {
        TempDir probe;
        fs::create_directory(probe / "m");
        if (run_process({"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs m"}, probe.path()).exit_code != 0)
            GTEST_SKIP() << "no mount namespace of our own here";
    }
    // In a 1 MiB file system: the script (about 100 KiB), the earlier backup
    // and page, and a filler that leaves room for the record and, for the
    // page case, for the new backup and script but not the page.
    const std::string script = long_script(20000);
    const struct {
        const char* name;
        std::size_t filler_kib;
        std::string message;
    } cases[] = {
        {"backup", 900, ".bak を書けません: " + os_message(std::errc::no_space_on_device)},
        {"page", 420, "台本HTMLを書けません: " + os_message(std::errc::no_space_on_device)},
    };
    for (const auto& c : cases) {
        TempDir folder;
        fs::create_directory(folder / "in");
        fs::create_directory(folder / "out");
        fs::create_directory(folder / "m");
        write_file(folder / "in" / "台本.txt", script);
        write_file(folder / "in" / "台本.bak", "the backup of an earlier run");
        write_file(folder / "in" / "台本.html", "the page of an earlier run");
        const std::string steps = "mount -t tmpfs -o size=1m tmpfs m && cp -a in/. m/ && "
                                  "head -c " + std::to_string(c.filler_kib * 1024) + " /dev/zero > m/filler && "
                                  "cd m && \"$0\" number 台本.txt; echo $? > ../out/exit; cp -a . ../out/";
        const auto result = run_process({"unshare", "-rm", "sh", "-c", steps, built::quorvane}, folder.path());
        EXPECT_EQ(read_file(folder / "out" / "exit"), "2\n") << c.name << result.err;
        EXPECT_EQ(result.err, "[ERROR] " + c.message + "\n") << c.name;
        EXPECT_EQ(read_file(folder / "out" / "台本.html"), "the page of an earlier run") << c.name;
        if (std::string(c.name) == "backup") {
            EXPECT_EQ(read_file(folder / "out" / "台本.bak"), "the backup of an earlier run");
            EXPECT_EQ(read_file(folder / "out" / "台本.txt"), script);
        } else {
            EXPECT_EQ(read_file(folder / "out" / "台本.bak"), script);
            EXPECT_TRUE(read_file(folder / "out" / "台本.txt").starts_with("@cast\nA:B\n\n@scene\n@script\n#paragraph[S01]"));
        }
        EXPECT_TRUE(temporaries(folder / "out").empty()) << c.name;
    }
}

// Out of memory, the run ends with its message and exit code 2, and nothing
// is written. Address sanitizers end the process on a failed allocation, so
// this runs in builds without them.
TEST(NumberHostile, OutOfMemoryEndsWithTheMessageAndWritesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a failed allocation ends a process under AddressSanitizer";
#else
    TempDir folder;
    write_file(folder / "small.txt", SCRIPT);
    const std::vector<std::string> limited = {"prlimit", "--as=" + std::to_string(160 << 20), built::quorvane, "number"};
    auto small = limited;
    small.push_back("small.txt");
    ASSERT_EQ(run_process(small, folder.path()).exit_code, 0) << "the limit leaves no room for even a small script";

    const std::string script = long_script(3'000'000);
    write_file(folder / "台本.txt", script);
    auto big = limited;
    big.push_back("台本.txt");
    const auto result = run_process(big, folder.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "[ERROR] メモリが足りません\n[ERROR] 何も書き換えていません\n");
    EXPECT_EQ(entry_names(folder.path()),
              (std::set<std::string>{"small.txt", "small.ids", "small.bak", "small.html", "台本.txt", LOCK}));
    EXPECT_EQ(read_file(folder / "台本.txt"), script);
#endif
}

} // namespace
} // namespace qrn::testing
