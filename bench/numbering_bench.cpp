// Numbering and reading a long script: 100,000 dialogue lines in 100 scenes.
// Numbered first as a fresh script, then again with the record of that first
// run; then read, and the whole of what `number` does with the text.
#include "qrn-script/numbering.hpp"
#include "qrn-script/parser.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Together with lines_per_scene this gives 100,000 dialogue lines, the count that renumber_fresh
// checks against the result's `lines`.
constexpr int scenes = 100;
constexpr int lines_per_scene = 1000;

// One cast block, one @scene and one @script, then 100 paragraphs, each with a note and 1,000
// lines, with a #cut before every 50th line, so 20 cuts a paragraph.
std::string generated_script()
{
    std::string text = "@cast\n先生:四国めたん:ノーマル,voicevox\n\n生徒:ずんだもん:ノーマル,voicevox\n\n@scene\n@script\n";
    for (int scene = 0; scene < scenes; ++scene) {
        text += "#paragraph 教室の朝\n#note 窓を開ける\n";
        for (int line = 0; line < lines_per_scene; ++line) {
            if (line % 50 == 0) text += "#cut\n";
            // Lines alternate: even ones are plain, odd ones start with an ideographic space
            // (U+3000) and carry a parenthesised parameter, so both forms are read.
            text += line % 2 == 0 ? "先生:おはようございます。今日もいい天気ですね\n" : "\u3000生徒(pan=0.3):本当に、いい天気です\n";
        }
    }
    return text;
}

void renumber_fresh(benchmark::State& state)
{
    const std::string text = generated_script();
    for (auto _ : state) {
        // An empty record numbers the text as if for the first time, and the line count must come
        // out as exactly 100,000.
        auto result = qrn::renumber_script(text, {});
        if (!result || result->lines != scenes * lines_per_scene) state.SkipWithError("numbering failed");
        benchmark::DoNotOptimize(result);
    }
    // Throughput is counted on the unnumbered input's size, once per iteration.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void renumber_numbered(benchmark::State& state)
{
    // The first numbering is untimed, and its text and ids are reused by every iteration, so only
    // the second run is measured.
    const auto first = qrn::renumber_script(generated_script(), {});
    if (!first) {
        state.SkipWithError("numbering failed");
        return;
    }
    for (auto _ : state) {
        auto result = qrn::renumber_script(first->text, first->ids);
        // Renumbering with the record of its own output must return the same text unchanged; any
        // difference skips the benchmark.
        if (!result || result->text != first->text) state.SkipWithError("second run changed the text");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(first->text.size()));
}

void parse_numbered(benchmark::State& state)
{
    const auto numbered = qrn::renumber_script(generated_script(), {});
    if (!numbered) {
        state.SkipWithError("numbering failed");
        return;
    }
    for (auto _ : state) {
        qrn::Script script;
        auto sections = qrn::parse_script(script, numbered->text);
        // The generated text has a single @scene, so exactly one section is expected, with no
        // errors collected in `script`.
        if (sections.size() != 1 || !script.errors.empty()) state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(sections);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(numbered->text.size()));
}

// Renumbering and reading the new text, as the `number` subcommand does.
void renumber_and_parse(benchmark::State& state)
{
    const std::string text = generated_script();
    for (auto _ : state) {
        auto numbered = qrn::renumber_script(text, {});
        if (!numbered) state.SkipWithError("numbering failed");
        qrn::Script script;
        auto sections = qrn::parse_script(script, numbered->text);
        benchmark::DoNotOptimize(sections);
    }
    // Bytes are counted on the input text, as in renumber_fresh, so the two figures compare
    // directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(renumber_fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(renumber_numbered)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_numbered)->Unit(benchmark::kMillisecond);
BENCHMARK(renumber_and_parse)->Unit(benchmark::kMillisecond);
