#pragma once
// Reading one recorded take: mono WAV or FLAC, any rate, into 48 kHz f32.

#include "qrn-audio/sound_decoder.hpp"
#include "qrn-base/error.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace qrn {

// The take's samples at SAMPLE_RATE. A name ending in ".flac" (any case) is
// decoded as FLAC, anything else as WAV; the content is not sniffed. A
// missing path, a folder or anything but a regular file is NotFound
// "ファイルがありません: {path}". A take longer than an hour at 48 kHz is
// refused from its header, or, for a FLAC stream of no announced length, as
// soon as its decoding passes the hour.
Result<std::vector<float>> read_voice_take(const std::filesystem::path& path);

// The same for the bytes of a take already read whole, so that the samples
// come from exactly the bytes the caller has (and has hashed). `codec` is
// what codec_by_extension says of the take's name.
Result<std::vector<float>> decode_voice_take(std::string_view bytes, SoundCodec codec);

// What decode_voice_take would say of the take from its header alone (an
// unreadable header, a layout it refuses, more than an hour at 48 kHz), so
// that a refused take is known before anything is decoded or cached.
Result<void> check_take_header(std::string_view bytes, SoundCodec codec);

// Whether a take failed because it could not be read (missing, a failing
// read, no memory for it) rather than because its content was refused.
bool take_unreadable(const Error& error);

} // namespace qrn
