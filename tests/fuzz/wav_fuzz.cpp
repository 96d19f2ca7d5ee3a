// The WAV reader of the mix and the take reader on arbitrary bytes.

#include "qrn-audio/voice_take.hpp"
#include "qrn-export/wavio.hpp"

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
                                 ("qrn-wav-fuzz-" + std::to_string(std::random_device{}()) + ".wav");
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
    // Like the mixer, measure first: a header can rightly announce an hour of
    // audio at 1 Hz, which is slow to convert but not a fault.
    const auto length = qrn::wav_length_48k(path);
    if (length && *length > 300'000) return 0;
    (void)qrn::read_wav_stereo_48k(path);
    (void)qrn::read_voice_take(path);
    return 0;
}
