#pragma once
// Independent looks at what a build wrote, for the whole-program tests of
// both systems: the WAV files read back by libsndfile (from their bytes, so
// that no file name passes through a code page) and the file URLs of the
// FCPXML project.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "../support/temp_dir.hpp"

namespace qrn::testing {

struct SoundFacts {
    int format = 0;
    int channels = 0;
    int rate = 0;
    std::int64_t frames = -1;
};

namespace sound_bytes {

struct Bytes {
    std::string data;
    sf_count_t at = 0;
};

inline SF_VIRTUAL_IO io()
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return static_cast<sf_count_t>(static_cast<Bytes*>(user)->data.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto& b = *static_cast<Bytes*>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b.at : static_cast<sf_count_t>(b.data.size());
        b.at = base + offset;
        return b.at;
    };
    io.read = [](void* out, sf_count_t count, void* user) {
        auto& b = *static_cast<Bytes*>(user);
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, static_cast<sf_count_t>(b.data.size()) - b.at));
        if (n > 0) std::memcpy(out, b.data.data() + b.at, static_cast<std::size_t>(n));
        b.at += n;
        return n;
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* user) { return static_cast<Bytes*>(user)->at; };
    return io;
}

} // namespace sound_bytes

// What libsndfile reads in the file; frames -1 when it cannot read it.
inline SoundFacts sound_facts(const std::filesystem::path& path)
{
    sound_bytes::Bytes bytes{read_file(path)};
    SF_VIRTUAL_IO io = sound_bytes::io();
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &bytes);
    if (file == nullptr) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return {info.format, info.channels, info.samplerate, read == info.frames ? read : -1};
}

// The mix and the three stems in their formats, all of one length: that length.
inline std::int64_t check_build_wavs(const std::filesystem::path& folder)
{
    const SoundFacts master = sound_facts(folder / "full_dialogue.wav");
    EXPECT_EQ(master.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
    EXPECT_EQ(master.channels, 2);
    EXPECT_EQ(master.rate, 48000);
    EXPECT_GT(master.frames, 0);
    for (const char* stem : {"dialogue.wav", "bgm.wav", "se.wav"}) {
        const SoundFacts facts = sound_facts(folder / "tracks" / stem);
        EXPECT_EQ(facts.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT) << stem;
        EXPECT_EQ(facts.channels, 2) << stem;
        EXPECT_EQ(facts.rate, 48000) << stem;
        EXPECT_EQ(facts.frames, master.frames) << stem;
    }
    return master.frames;
}

inline std::string url_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The decoded texts after "file://" of the project's src attributes.
inline std::vector<std::string> fcpxml_source_texts(std::string_view project)
{
    std::vector<std::string> sources;
    const std::string_view src = "src=\"file://";
    for (std::size_t at = project.find(src); at != std::string_view::npos; at = project.find(src, at + 1)) {
        const std::size_t from = at + src.size();
        sources.push_back(url_decoded(project.substr(from, project.find('"', from) - from)));
    }
    return sources;
}

// The timeline.json of the example's build (a fixture) with the digest of
// this build's mix in place of the fixture's: the samples of the two systems
// differ in their last bits.
inline std::string demo_timeline_fixture(const std::filesystem::path& fixture, std::string_view audio_sha256)
{
    std::string text = read_file(fixture);
    const std::string key = "\"audio_sha256\": \"";
    const auto at = text.find(key);
    if (at != std::string::npos) text.replace(at + key.size(), 64, audio_sha256);
    return text;
}

} // namespace qrn::testing
