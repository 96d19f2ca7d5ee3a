// The work cache of a long program: the text of cache.json, a first build
// that stores every line (each store writes the file and reads it back;
// cache.json is saved through the user-file writer when due after each line,
// as the build does, and at the end), and a second build that finds every
// line again.
#include "qrn-base/sha256.hpp"
#include "qrn-build/cache_file.hpp"
#include "qrn-build/work_cache.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Three entries per line, as a build with dump_prefade stores them.
qrn::CacheFile cache_of(int lines)
{
    qrn::CacheFile file;
    const std::string digest(64, 'a');
    for (int i = 0; i < lines; ++i) {
        const int scene = i / 100 + 1;
        const int line = i % 100 + 1;
        file.entries[fmt::format("resampled/S{:02}_L{:03}.wav", scene, line)] = {digest, 192044, digest, std::nullopt};
        const qrn::NormMeta norm{-23.41, 6.11, 6.11, false, 4800, 91200, 3360, 95040, {}};
        file.entries[fmt::format("lines/S{:02}-L{:03}.wav", scene, line)] = {digest, 366764, digest, norm};
        file.entries[fmt::format("lines_prefade/S{:02}-L{:03}.wav", scene, line)] = {digest, 366764, digest, std::nullopt};
    }
    return file;
}

// Every entry formatted anew.
void cache_json_whole(benchmark::State& state)
{
    const qrn::CacheFile file = cache_of(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qrn::cache_file_json(file));
}

// What a store costs: the entries' texts are kept, only joined again.
void cache_json_rewrite(benchmark::State& state)
{
    const qrn::CacheFile file = cache_of(static_cast<int>(state.range(0)));
    qrn::CacheEntryTexts texts;
    for (const auto& [path, entry] : file.entries) texts.emplace(path, qrn::cache_entry_json(path, entry));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = qrn::cache_file_json(file.version, texts);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}

class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("qrn-cache-bench-" + std::to_string(std::random_device{}()))) {}
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Two seconds of 48 kHz audio per file.
const std::vector<float> samples(96'000, 0.25f);

void store_lines(qrn::WorkCache& cache, int lines, benchmark::State& state)
{
    const qrn::NormMeta norm{-23.41, 6.11, 6.11, false, 4800, 91200, 3360, 95040, {}};
    for (int i = 0; i < lines; ++i) {
        const std::string key = qrn::sha256_hex(std::to_string(i));
        const std::string id = fmt::format("S01-L{:03}.wav", i + 1);
        if (!cache.store("resampled/" + id, key, samples, std::nullopt) ||
            !cache.store("lines/" + id, key, samples, norm) || !cache.save_if_due()) {
            state.SkipWithError("store failed");
            return;
        }
    }
    if (!cache.save()) state.SkipWithError("save failed");
}

void first_build_stores(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Folder folder;
    int run = 0;
    for (auto _ : state) {
        auto cache = qrn::WorkCache::open(folder.path() / std::to_string(run++), false);
        store_lines(*cache, lines, state);
    }
    state.counters["stores"] = 2.0 * lines;
}

void second_build_finds(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    Folder folder;
    {
        auto cache = qrn::WorkCache::open(folder.path() / "work", false);
        store_lines(*cache, lines, state);
    }
    for (auto _ : state) {
        auto cache = qrn::WorkCache::open(folder.path() / "work", false);
        for (int i = 0; i < lines; ++i) {
            const std::string rel = fmt::format("lines/S01-L{:03}.wav", i + 1);
            if (!cache->lookup(rel, qrn::sha256_hex(std::to_string(i))) || !cache->read_samples(rel)) {
                state.SkipWithError("miss");
                return;
            }
        }
    }
}

} // namespace

BENCHMARK(cache_json_whole)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(cache_json_rewrite)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(first_build_stores)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(second_build_finds)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);
