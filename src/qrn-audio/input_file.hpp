#pragma once
// A file read from start to end in pieces, for the audio decoders. Reads that
// end early are told apart from reads that fail.

#include "qrn-audio/decode_error.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace qrn {

class InputFile {
public:
    static DecodeResult<InputFile> open(const std::filesystem::path& path);

    // The file's size when it was opened, and how far it has been read.
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return position_; }
    std::uint64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }

    // Exactly out.size() bytes; fewer is a Truncated error.
    DecodeResult<void> read_exact(std::span<std::byte> out);
    // Up to out.size() bytes; 0 only at the end of the file.
    DecodeResult<std::size_t> read_some(std::span<std::byte> out);
    // Moves forward by `count` bytes; past the end is a Truncated error.
    DecodeResult<void> skip(std::uint64_t count);

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    InputFile(std::unique_ptr<std::FILE, Closer> file, std::uint64_t size)
        : file_(std::move(file)), size_(size)
    {
    }

    std::unique_ptr<std::FILE, Closer> file_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

// The message of a file that ends before its announced data.
inline constexpr const char* TRUNCATED_MESSAGE = "ファイルが途中で切れています";

} // namespace qrn
