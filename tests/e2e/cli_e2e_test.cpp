// The command line as a user meets it: help, version, parse errors and the
// dispatch to the subcommands, with their exit codes.

#include <gtest/gtest.h>

#include "process.hpp"

namespace qrn::testing {
namespace {

enum class Stream { none, out, err };

struct Case {
    std::vector<std::string> args;
    int code;
    Stream output;         // the stream that carries text; the other stays empty
    std::string contains;  // text that stream must hold
};

TEST(CommandLine, HelpVersionErrorsAndDispatch)
{
    const std::string usage = "Usage: quorvane";
    const Case cases[] = {
        // help and version
        {{}, 2, Stream::err, "台本と収録音声から、動画用の音声とタイムラインを作る"},
        {{"--help"}, 0, Stream::out, "台本と収録音声から、動画用の音声とタイムラインを作る"},
        {{"-h"}, 0, Stream::out, "prompts"},
        {{"--version"}, 0, Stream::out, "quorvane 0.2.21\n"},
        {{"-V"}, 0, Stream::out, "quorvane 0.2.21\n"},
        {{"help"}, 0, Stream::out, "台本に台詞IDとシーン番号を書き込み、台本HTMLを出力する"},
        {{"help", "bubbles"}, 0, Stream::out, "待ち受けのポート(省略時は空いているポートを自動で選ぶ)"},
        {{"bubbles", "--help"}, 0, Stream::out, "ブラウザを自動で開かない"},
        {{"build", "-h"}, 0, Stream::out, "収録ファイルのフォルダ(省略時は台本と同じフォルダの voices)"},
        // parse errors
        {{"build", "s.txt", "--version"}, 2, Stream::err, usage},
        {{"build"}, 2, Stream::err, "Usage: quorvane build"},
        {{"frob"}, 2, Stream::err, "frob"},
        {{"help", "frob"}, 2, Stream::err, "frob"},
        {{"render", "s.txt", "--voice-dir", "v"}, 2, Stream::err, "Usage: quorvane render"},
        {{"number", "s.txt", "--config", "c.toml"}, 2, Stream::err, "Usage: quorvane number"},
        {{"bubbles", "s.txt", "--port", "70000"}, 2, Stream::err, "70000"},
        {{"bubbles", "s.txt", "--port", "-1"}, 2, Stream::err, usage},
        {{"bubbles", "s.txt", "--port", "abc"}, 2, Stream::err, "abc"},
        {{"bubbles", "s.txt", "--port"}, 2, Stream::err, usage},
        {{"build", "s.txt", "--no-cache", "--no-cache"}, 2, Stream::err, "--no-cache"},
        {{"build", "s.txt", "--no-cache=true"}, 2, Stream::err, "--no-cache"},
        {{"build", "s.txt", "--config", "a", "--config=b"}, 2, Stream::err, "--config"},
        {{"--config", "c.toml", "build", "s.txt"}, 2, Stream::err, usage},
        {{"build", "a.txt", "b.txt"}, 2, Stream::err, "b.txt"},
        {{"build", "s.txt", "-x"}, 2, Stream::err, "-x"},
        // every subcommand runs: the missing script stops it before anything is read
        {{"bubbles", "s.txt", "--port", "0", "--no-open"}, 2, Stream::err,
         "[ERROR] 台本を読めません: s.txt\n[ERROR] 起動していません\n"},
        {{"bubbles", "s.txt", "--port=65535"}, 2, Stream::err, "[ERROR] 台本を読めません: s.txt\n[ERROR] 起動していません\n"},
        {{"build", "s.txt", "--voice-dir", "v", "--config=c", "--no-cache"}, 2, Stream::err,
         "[ERROR] 台本を読めません: s.txt\n[ERROR] 出力していません\n"},
        {{"render", "s.txt"}, 2, Stream::err, "[ERROR] 台本を読めません: s.txt\n[ERROR] 出力していません\n"},
        {{"prompts", "s.txt", "--config", "c"}, 2, Stream::err, "[ERROR] 台本を読めません: s.txt\n[ERROR] 出力していません\n"},
    };

    for (const Case& c : cases) {
        TempDir cwd;
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        const ProcessResult result = run_quorvane(c.args, cwd.path());
        EXPECT_EQ(result.exit_code, c.code) << shown;
        const std::string& text = c.output == Stream::out ? result.out : result.err;
        const std::string& other = c.output == Stream::out ? result.err : result.out;
        EXPECT_NE(text.find(c.contains), std::string::npos) << shown << "\n" << text;
        EXPECT_EQ(other, "") << shown;
        if (c.contains.starts_with("[ERROR]")) {
            EXPECT_EQ(text, c.contains) << shown;
        }
        // Nothing runs past the command line: the folder stays empty.
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << shown;
    }
}

TEST(CommandLine, HelpOnStderrWithoutArgumentsIsTheSameTextAsRequested)
{
    TempDir cwd;
    const auto bare = run_quorvane({}, cwd.path());
    const auto asked = run_quorvane({"--help"}, cwd.path());
    EXPECT_EQ(bare.err, asked.out);
    const auto via_help = run_quorvane({"help", "bubbles"}, cwd.path());
    const auto via_flag = run_quorvane({"bubbles", "--help"}, cwd.path());
    EXPECT_EQ(via_help.out, via_flag.out);
    for (const char* part : {"SCRIPT", "--config CONFIG", "設定ファイル(省略時は同梱の既定設定)", "--port PORT", "--no-open"})
        EXPECT_NE(via_help.out.find(part), std::string::npos) << part;
    // The version flag belongs to the program only.
    EXPECT_EQ(via_help.out.find("--version"), std::string::npos);
}

} // namespace
} // namespace qrn::testing
