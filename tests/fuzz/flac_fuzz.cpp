// The FLAC decoder and the take reader on arbitrary bytes.

#include "qrn-audio/flac_reader.hpp"
#include "qrn-audio/voice_take.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace {

// One scratch file per process, removed when the fuzzer exits.
struct ScratchFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("qrn-flac-fuzz-" + std::to_string(std::random_device{}()) + ".flac");
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& input_path()
{
    static const ScratchFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& path = input_path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto reader = qrn::FlacReader::open(path);
    if (!reader) return 0;
    // Decode everything without keeping it: a few bytes of constant frames
    // can rightly hold hours of audio.
    std::size_t samples = 0;
    (void)reader->read([&](std::span<const float> piece) { samples += piece.size(); });

    // The whole take reader where the stream announces a modest length.
    const qrn::FlacInfo& info = reader->info();
    if (info.total_samples != 0 && info.sample_rate != 0 &&
        info.total_samples * 48000 / info.sample_rate <= 300'000) {
        (void)qrn::read_voice_take(path);
    }
    return 0;
}
