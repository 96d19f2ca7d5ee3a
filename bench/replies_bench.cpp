// Reading the engines' JSON replies at the largest size taken (16 MiB): an
// audio_query of many moras rewritten with a role's parameters, and a
// /speakers reply of many small speakers read into the speaker cache. Beside
// each, the same reply parsed into a whole tree (nlohmann's value), which is
// what the memory is compared with. Peak memory is counted from a reset of
// the process's peak (Linux's clear_refs), as a multiple of the reply's size;
// memory that an earlier benchmark freed is reused unseen, so run each one
// alone (--benchmark_filter) for its figure.
#include "qrn-engines/replies.hpp"

#include "peak_memory.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <fstream>
#include <string>

namespace {

// The largest reply of the given kind that the client takes.
std::string audio_query_body()
{
    const std::string mora =
        R"({"text":"ア","consonant":null,"consonant_length":null,"vowel":"a","vowel_length":0.0912,"pitch":5.71},)";
    std::string body = R"({"accent_phrases":[{"moras":[)";
    while (body.size() + mora.size() + 200 < qrn::max_json_reply_bytes) body += mora;
    body.pop_back();
    body += R"(],"accent":1,"pause_mora":null,"is_interrogative":false}],"speedScale":1.0,"pitchScale":0.0,)"
            R"("intonationScale":1.0,"volumeScale":1.0,"outputSamplingRate":24000,"outputStereo":false,"kana":""})";
    return body;
}

std::string speakers_body()
{
    std::string body = "[";
    for (int i = 0; body.size() + 200 < qrn::max_json_reply_bytes; ++i)
        body += fmt::format(R"({{"name":"s{}","speaker_uuid":"u","styles":[{{"name":"n","id":{}}}],"version":"1"}},)", i, i);
    body.back() = ']';
    return body;
}

// Forgets the peak so far (the resident size of now becomes the peak).
bool reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

template <class Read>
void measure(benchmark::State& state, const std::string& body, Read read)
{
    double peak_over_body = 0;
    for (auto _ : state) {
        if (!reset_peak()) {
            state.SkipWithError("the peak cannot be reset here");
            return;
        }
        const double before = qrn::bench::peak_rss_bytes();
        if (!read(body)) {
            state.SkipWithError("the reply was not read");
            return;
        }
        peak_over_body = (qrn::bench::peak_rss_bytes() - before) / static_cast<double>(body.size());
    }
    state.counters["reply_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["peak_over_reply"] = peak_over_body;
}

const qrn::SynthParams params{{"speedScale", 1.1}, {"volumeScale", 2.0}};

void BM_AudioQueryRewritten(benchmark::State& state)
{
    measure(state, audio_query_body(), [](const std::string& body) {
        auto written = qrn::query_with_params(body, params);
        benchmark::DoNotOptimize(written);
        return written.has_value();
    });
}
BENCHMARK(BM_AudioQueryRewritten)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AudioQueryAsTree(benchmark::State& state)
{
    measure(state, audio_query_body(), [](const std::string& body) {
        nlohmann::json value = nlohmann::json::parse(body);
        value["speedScale"] = 1.1;
        const std::string written = value.dump();
        benchmark::DoNotOptimize(written);
        return true;
    });
}
BENCHMARK(BM_AudioQueryAsTree)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SpeakersRead(benchmark::State& state)
{
    measure(state, speakers_body(), [](const std::string& body) {
        auto cache = qrn::parse_speakers_reply(body);
        benchmark::DoNotOptimize(cache);
        return cache.has_value();
    });
}
BENCHMARK(BM_SpeakersRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SpeakersAsTree(benchmark::State& state)
{
    measure(state, speakers_body(), [](const std::string& body) {
        const nlohmann::json value = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(value);
        return value.is_array();
    });
}
BENCHMARK(BM_SpeakersAsTree)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
