// `number` run as a whole command on generated scripts of 100,000 and
// 1,000,000 lines, and on one of 2,000 roles and 2,000 sections: wall time,
// and the command's peak resident memory beside the script's size.

#include <benchmark/benchmark.h>

#include "run_command.hpp"

namespace {

using namespace qrn::bench;

// A script of `lines` dialogue lines in sections of 500, with the kinds of
// line a real one has: roles recorded and synthesised, temporary parameters,
// readings, cuts with their visuals, stage directions.
std::string generated_script(int lines)
{
    std::string text = "@cast\n"
                       "先生:四国めたん:ノーマル,voicevox,speedScale=1.1\n白衣を着ている\n\n"
                       "花子:ずんだもん:ノーマル,voicevox\n赤い傘\n制服\n\n"
                       "生徒:山田太郎,pan=-0.3\n\n"
                       "太郎:佐藤次郎\n\n";
    const char* body[] = {
        "先生:みなさん、おはようございます。今日は文化祭の準備をします\n",
        "生徒(pan=0.3):えっ、もうそんな時期なんですか。早いですね\n",
        "花子(style=あまあま):'今日|きょう'はわたしが司会をするね\n",
        "先生:そうです。まずは役割を決めましょう\n",
        "太郎:ちょっと待ってください。まだ誰が何をするか決まっていません\n",
        "花子:じゃあ、くじ引きで決めるのはどうかな\n",
        "生徒:賛成です\n",
        "先生(volume=1.2):静かに。順番に話してください\n",
    };
    for (int line = 0; line < lines; ++line) {
        if (line % 500 == 0)
            text += fmt::format("@scene room_size=0.{}\n@script\n#paragraph 教室{}\n#note 生徒たちがざわめく\n",
                                line / 500 % 9 + 1, line / 500);
        if (line % 20 == 0) text += "#cut\n#visual (image) 教室の黒板に文化祭の文字\n";
        text += body[line % 8];
    }
    return text;
}

// Writes the script, runs `number` on it as often as the state asks, and
// reports the peak memory beside the script's size.
void run_number(benchmark::State& state, const std::string& script)
{
    Folder folder;
    const std::vector<std::string> argv = {quorvane(), "number", "台本.txt"};
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write(folder.path() / "台本.txt", script);
        for (const char* extension : {".ids", ".bak", ".html"}) fs::remove(folder.path() / (std::string("台本") + extension));
        state.ResumeTiming();
        const Finished done = run(argv, folder.path());
        if (!WIFEXITED(done.status) || WEXITSTATUS(done.status) == 2) state.SkipWithError("number failed");
        peak = std::max(peak, done.peak_mib);
    }
    const double script_mib = static_cast<double>(script.size()) / (1024.0 * 1024.0);
    state.counters["script_MiB"] = script_mib;
    state.counters["peak_MiB"] = peak;
    state.counters["peak_per_script"] = peak / script_mib;
}

void number_command(benchmark::State& state) { run_number(state, generated_script(static_cast<int>(state.range(0)))); }
BENCHMARK(number_command)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 2,000 roles and 2,000 sections: all roles defined first (0), or one role
// defined before each section (1). Each section sees the roles defined before
// its end; the definitions are held once however many sections see them.
std::string many_roles_script(bool interleaved)
{
    constexpr int count = 2000;
    std::string text;
    const auto role = [](int i) {
        return fmt::format("@cast\n役{0}:話者{0}:ノーマル,voicevox,speedScale=1.1\n外見{0}\n\n", i);
    };
    const auto section = [](int i) { return fmt::format("@scene\n@script\n#paragraph 場面{0}\n役{0}: こんにちは\n", i); };
    if (!interleaved)
        for (int i = 0; i < count; ++i) text += role(i);
    for (int i = 0; i < count; ++i) text += (interleaved ? role(i) : "") + section(i);
    return text;
}

void number_many_roles(benchmark::State& state) { run_number(state, many_roles_script(state.range(0) != 0)); }
BENCHMARK(number_many_roles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
