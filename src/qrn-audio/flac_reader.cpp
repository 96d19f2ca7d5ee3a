#include "qrn-audio/flac_reader.hpp"

#include "qrn-audio/input_file.hpp"

#include <FLAC/stream_decoder.h>
#include <array>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <new>
#include <optional>
#include <vector>

namespace qrn {

struct FlacReader::State {
    explicit State(InputFile f) : file(std::move(f)) {}
    ~State()
    {
        if (decoder) FLAC__stream_decoder_delete(decoder);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    InputFile file;
    FLAC__StreamDecoder* decoder = nullptr;
    // The first bytes, read to check the stream marker, served again to libFLAC.
    std::array<std::uint8_t, 4> head{};
    std::size_t head_served = 0;

    std::optional<FlacInfo> info;
    std::optional<Error> error; // the first failure; decoding stops at it
    bool end_reached = false;
    std::uint64_t frame_end = 0;     // byte position after the last decoded frame
    std::uint64_t samples_read = 0;  // per channel
    std::uint64_t max_samples = UINT64_MAX; // per channel, of this read
    const std::function<void(std::span<const float>)>* sink = nullptr;
    std::vector<float> interleaved;

    void set_error(ErrorKind kind, std::string message)
    {
        if (!error) error = Error(kind, std::move(message));
    }
};

namespace {

using State = FlacReader::State;

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                      void* data)
{
    auto& s = *static_cast<State*>(data);
    if (s.error) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    std::size_t given = 0;
    while (s.head_served < s.head.size() && given < *bytes) buffer[given++] = s.head[s.head_served++];
    auto got = s.file.read_some(std::as_writable_bytes(std::span(buffer + given, *bytes - given)));
    if (!got) {
        s.error = std::move(got.error());
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = given + *got;
    if (*bytes == 0) {
        s.end_reached = true;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    auto& s = *static_cast<State*>(data);
    *offset = s.file.position() - (s.head.size() - s.head_served);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data)
{
    auto& s = *static_cast<State*>(data);
    const FlacInfo& info = *s.info;
    const auto& h = frame->header;
    if (h.channels != info.channels || h.bits_per_sample != info.bits_per_sample ||
        h.sample_rate != info.sample_rate) {
        s.set_error(ErrorKind::Format, "FLAC のフレームがストリーム情報と合いません");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::size_t n = h.blocksize;
    // Decoding stops as soon as the stream outgrows its announced length.
    if (info.total_samples != 0 && s.samples_read + n > info.total_samples) {
        s.set_error(ErrorKind::Format, "FLAC のサンプル数がストリーム情報と合いません");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (s.samples_read + n > s.max_samples) {
        s.set_error(ErrorKind::Cancelled, FRAME_LIMIT_MESSAGE);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const float scale = std::ldexp(1.0f, static_cast<int>(info.bits_per_sample) - 1);
    // No exception may cross libFLAC's C frames; running out of memory ends the decoding here.
    try {
        s.interleaved.resize(n * h.channels);
        for (std::size_t c = 0; c < h.channels; ++c) {
            const FLAC__int32* in = buffer[c];
            for (std::size_t i = 0; i < n; ++i) s.interleaved[i * h.channels + c] = static_cast<float>(in[i]) / scale;
        }
        if (s.sink) (*s.sink)(s.interleaved);
    } catch (const std::bad_alloc&) {
        s.set_error(ErrorKind::Internal, "メモリが足りません");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    s.samples_read += n;
    FLAC__uint64 position = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder, &position)) s.frame_end = position;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& s = *static_cast<State*>(data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const auto& si = metadata->data.stream_info;
    s.info = FlacInfo{si.channels, si.sample_rate, si.bits_per_sample, si.total_samples};
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    auto& s = *static_cast<State*>(data);
    // Once the file's end has been read, a frame that fails to parse is taken
    // for one the end cut off. A checksum failure means the bytes themselves
    // are wrong, wherever it is.
    if (s.end_reached && status != FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) {
        s.set_error(ErrorKind::Truncated, TRUNCATED_MESSAGE);
        return;
    }
    s.set_error(ErrorKind::Format,
                fmt::format("FLAC の復号に失敗しました: {}", FLAC__StreamDecoderErrorStatusString[status]));
}

std::unexpected<Error> take_error(State& s, ErrorKind kind, std::string fallback)
{
    if (s.error) return fail(*s.error);
    return fail(kind, std::move(fallback));
}

} // namespace

FlacReader::FlacReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FlacReader::FlacReader(FlacReader&&) noexcept = default;
FlacReader& FlacReader::operator=(FlacReader&&) noexcept = default;
FlacReader::~FlacReader() = default;

const FlacInfo& FlacReader::info() const
{
    return *state_->info;
}

Result<FlacReader> FlacReader::open(const std::filesystem::path& path)
{
    auto opened = InputFile::open(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return open(std::move(*opened));
}

Result<FlacReader> FlacReader::open(InputFile file)
{
    auto state = std::make_unique<State>(std::move(file));
    State& s = *state;

    if (s.file.size() < s.head.size()) {
        return s.file.size() == 0 ? fail(ErrorKind::Format, "FLAC ファイルが空です")
                                  : fail(ErrorKind::Truncated, TRUNCATED_MESSAGE);
    }
    if (auto r = s.file.read_exact(std::as_writable_bytes(std::span(s.head))); !r) {
        return std::unexpected(std::move(r.error()));
    }
    // libFLAC would otherwise hunt through any file for a frame sync code.
    if (std::memcmp(s.head.data(), "fLaC", 4) != 0 && std::memcmp(s.head.data(), "ID3", 3) != 0) {
        return fail(ErrorKind::Format, "FLAC ファイルではありません");
    }

    s.decoder = FLAC__stream_decoder_new();
    if (!s.decoder) return fail(ErrorKind::Io, "FLAC デコーダーを作れません");
    const auto init = FLAC__stream_decoder_init_stream(s.decoder, on_read, nullptr, on_tell, nullptr, nullptr,
                                                       on_write, on_metadata, on_error, &s);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return fail(ErrorKind::Io,
                    fmt::format("FLAC デコーダーを初期化できません: {}", FLAC__StreamDecoderInitStatusString[init]));
    }
    const bool ok = FLAC__stream_decoder_process_until_end_of_metadata(s.decoder);
    if (s.error) return fail(*s.error);
    if (!ok || !s.info) {
        return take_error(s, s.end_reached ? ErrorKind::Truncated : ErrorKind::Format,
                          s.end_reached ? TRUNCATED_MESSAGE : "FLAC のストリーム情報がありません");
    }
    FLAC__uint64 position = 0;
    if (FLAC__stream_decoder_get_decode_position(s.decoder, &position)) s.frame_end = position;
    return FlacReader(std::move(state));
}

Result<void> FlacReader::read(const std::function<void(std::span<const float>)>& sink, std::uint64_t max_frames)
{
    State& s = *state_;
    s.sink = &sink;
    s.max_samples = max_frames;
    const bool ok = FLAC__stream_decoder_process_until_end_of_stream(s.decoder);
    s.sink = nullptr;
    if (s.error) return fail(*s.error);
    if (!ok) {
        return fail(ErrorKind::Format,
                           fmt::format("FLAC の復号に失敗しました: {}",
                                       FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(s.decoder)]));
    }
    const std::uint64_t announced = s.info->total_samples;
    if (announced != 0 && s.samples_read < announced) {
        return fail(ErrorKind::Truncated, TRUNCATED_MESSAGE);
    }
    // Without an announced length, bytes left after the last whole frame are
    // the start of a frame that the file cut off.
    if (announced == 0 && s.frame_end < s.file.size()) {
        return fail(ErrorKind::Truncated, TRUNCATED_MESSAGE);
    }
    return {};
}

} // namespace qrn
