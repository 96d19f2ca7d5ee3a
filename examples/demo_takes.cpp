// Stand-in voice takes for the example script: for every numbered dialogue
// line, a WAV file named by its ID in the voice folder, as a recording
// session would leave it. Each take is a hummed tone in its role's own pitch,
// pulsing like syllables for about as long as the line takes to say, with
// quiet room noise before and after it. 44.1 kHz 16-bit mono, so that the
// build converts it like a real recording.
//
//   demo_takes 台本.txt voices

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/fs.hpp"
#include "platform/read_file.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-script/ids.hpp"
#include "qrn-script/parser.hpp"

namespace {

constexpr std::uint32_t RATE = 44100;
constexpr double SILENCE_S = 0.3;   // room noise before and after the voice
constexpr double CHARS_PER_S = 8.0; // speaking rate

// A small deterministic generator, so that every run makes the same files.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double next() // -1 .. 1
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 52) - 1.0;
    }

private:
    std::uint64_t state_;
};

std::uint64_t text_hash(std::string_view text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

void put_le(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string wav_header(std::uint32_t samples)
{
    std::string h = "RIFF";
    put_le(h, 36 + samples * 2, 4);
    h += "WAVEfmt ";
    put_le(h, 16, 4);
    put_le(h, 1, 2); // PCM
    put_le(h, 1, 2); // mono
    put_le(h, RATE, 4);
    put_le(h, RATE * 2, 4);
    put_le(h, 2, 2);
    put_le(h, 16, 2);
    h += "data";
    put_le(h, samples * 2, 4);
    return h;
}

// One take: `voice_s` seconds of voice between the stretches of room noise.
std::string take_bytes(std::string_view role, std::uint64_t seed, double voice_s)
{
    const double pitch = 110.0 + static_cast<double>(text_hash(role) % 130); // Hz, one per role
    const auto silence = static_cast<std::uint32_t>(SILENCE_S * RATE);
    const auto voiced = static_cast<std::uint32_t>(voice_s * RATE);
    const std::uint32_t total = 2 * silence + voiced;
    Noise noise(seed);
    std::string out = wav_header(total);
    out.reserve(out.size() + 2 * total);
    double phase = 0.0;
    for (std::uint32_t i = 0; i < total; ++i) {
        double value = 0.0003 * noise.next(); // about -70 dBFS
        if (i >= silence && i < silence + voiced) {
            const double t = static_cast<double>(i - silence) / RATE;
            const double edge = std::min({1.0, t / 0.03, (voice_s - t) / 0.03});
            const double syllables = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 5.5 * t);
            phase += 2.0 * std::numbers::pi * pitch * (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 4.0 * t)) / RATE;
            double tone = 0.0;
            for (int k = 1; k <= 8; ++k) tone += std::sin(k * phase) / k;
            value += 0.12 * edge * syllables * tone + 0.01 * noise.next();
        }
        put_le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 32767.0))), 2);
    }
    return out;
}

int fail(const std::string& message)
{
    qrn::platform::write_stderr("demo_takes: " + message + "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = qrn::platform::program_arguments(argc, argv);
    if (args.size() != 2) return fail("usage: demo_takes SCRIPT VOICE_FOLDER");
    const std::filesystem::path script = qrn::path_from_utf8(args[0]);
    const std::filesystem::path voices = qrn::path_from_utf8(args[1]);
    const auto text = qrn::read_file(script);
    if (!text) return fail("cannot read " + qrn::path_to_utf8(script) + ": " + text.error().message());
    if (auto made = qrn::platform::create_folders(voices); !made)
        return fail("cannot create " + qrn::path_to_utf8(voices) + ": " + made.error().message());

    qrn::Script parsed;
    int written = 0;
    for (const qrn::SceneSection& section : qrn::parse_script(parsed, *text)) {
        for (const qrn::ScriptItem& entry : section.items) {
            const auto* line = std::get_if<qrn::item::Dialogue>(&entry);
            if (line == nullptr || !line->id) continue;
            const std::string name = qrn::format_line_file_id(*line->id);
            const double voice_s = std::clamp(static_cast<double>(qrn::char_count(line->text)) / CHARS_PER_S, 0.6, 6.0);
            const std::filesystem::path path = voices / (name + ".wav");
            if (auto done = qrn::platform::write_atomic(path, take_bytes(line->role, text_hash(name), voice_s)); !done)
                return fail("cannot write " + qrn::path_to_utf8(path) + ": " + done.error().message());
            ++written;
        }
    }
    qrn::platform::write_stdout(std::to_string(written) + " takes in " + qrn::path_to_utf8(voices) + "\n");
    return 0;
}
