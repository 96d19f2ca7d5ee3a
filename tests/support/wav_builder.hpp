#pragma once
// Hand-built RIFF/WAVE bytes for tests: any header field can be set wrong on
// purpose, so the reader's refusals can be shown one by one.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qrn::test {

struct WavSpec {
    std::uint16_t tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
    std::uint16_t channels = 1;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;         // the fmt chunk's bits per sample
    std::uint16_t block_align = 0;   // 0: channels * ceil(bits / 8)
    std::uint16_t valid_bits = 0;    // extensible only; 0: same as bits
    std::uint16_t subformat = 1;     // extensible only
    std::vector<std::uint8_t> data{}; // the data chunk's bytes
    std::int64_t data_size = -1;     // the size written in the data chunk head; -1: data.size()
    std::vector<std::uint8_t> before_fmt{}; // a whole extra chunk before "fmt "
};

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_text(std::vector<std::uint8_t>& out, const char* text)
{
    // Byte by byte: a range insert into an empty vector trips a false
    // -Wstringop-overflow in g++ 12 at -O2.
    for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<std::uint8_t>(*p));
}

inline std::vector<std::uint8_t> wav_bytes(const WavSpec& s)
{
    const bool extensible = s.tag == 0xFFFE;
    const std::uint16_t align = s.block_align ? s.block_align
                                              : static_cast<std::uint16_t>(s.channels * ((s.bits + 7) / 8));
    std::vector<std::uint8_t> body;
    put_text(body, "WAVE");
    body.insert(body.end(), s.before_fmt.begin(), s.before_fmt.end());
    put_text(body, "fmt ");
    put32(body, extensible ? 40 : 16);
    put16(body, s.tag);
    put16(body, s.channels);
    put32(body, s.rate);
    put32(body, s.rate * align);
    put16(body, align);
    put16(body, s.bits);
    if (extensible) {
        put16(body, 22);
        put16(body, s.valid_bits ? s.valid_bits : s.bits);
        put32(body, s.channels == 1 ? 0x4 : 0x3);
        put16(body, s.subformat);
        const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.insert(body.end(), tail, tail + 14);
    }
    put_text(body, "data");
    put32(body, s.data_size >= 0 ? static_cast<std::uint32_t>(s.data_size)
                                 : static_cast<std::uint32_t>(s.data.size()));
    body.insert(body.end(), s.data.begin(), s.data.end());

    std::vector<std::uint8_t> out;
    put_text(out, "RIFF");
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A WAV file of `spec` whose data chunk holds `data_bytes` bytes that the
// disk does not: the header, then a hole that reads as zeros. For lengths
// that only the header should ever be read for.
inline void write_sparse_wav(const std::filesystem::path& path, WavSpec spec, std::uint64_t data_bytes)
{
    spec.data.clear();
    spec.data_size = static_cast<std::int64_t>(data_bytes);
    const auto head = wav_bytes(spec);
    write_bytes(path, head);
    std::filesystem::resize_file(path, head.size() + data_bytes);
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian integer samples of `bytes` bytes each (8-bit ones offset by 128).
inline std::vector<std::uint8_t> int_samples(const std::vector<std::int32_t>& values, int bytes)
{
    std::vector<std::uint8_t> out;
    for (std::int32_t v : values) {
        const auto u = static_cast<std::uint32_t>(bytes == 1 ? v + 128 : v);
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    return out;
}

inline std::vector<std::uint8_t> float_samples(const std::vector<float>& values)
{
    std::vector<std::uint8_t> out;
    for (float v : values) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(out, u);
    }
    return out;
}

} // namespace qrn::test
