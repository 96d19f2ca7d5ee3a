#pragma once
// A sound file read from start to end in pieces, for the decoders: an open
// file, or bytes already read into memory. Only a regular file is opened (a
// FIFO never blocks the open, a device or a folder is refused); reads that
// end early are told apart from reads that fail.

#include "platform/file.hpp"
#include "qrn-base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace qrn {

// The message of a file that ends before its announced data.
inline constexpr const char* TRUNCATED_MESSAGE = "ファイルが途中で切れています";
// The message of a read stopped at the most frames its caller takes.
inline constexpr const char* FRAME_LIMIT_MESSAGE = "音声が長すぎるため読むのをやめました";

class InputFile {
public:
    // Errors: NotFound when nothing readable is there (missing, a folder, a
    // FIFO or a device), Io when the system refuses or fails.
    static Result<InputFile> open(const std::filesystem::path& path);
    // The bytes of a file read before; they must outlive the value.
    static InputFile from_bytes(std::string_view bytes);

    // The file's size when it was opened, and how far it has been read.
    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return position_; }
    std::uint64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }

    // Exactly out.size() bytes; fewer is a Truncated error.
    Result<void> read_exact(std::span<std::byte> out);
    // Up to out.size() bytes; 0 only at the end of the file.
    Result<std::size_t> read_some(std::span<std::byte> out);
    // Moves forward by `count` bytes; past the end is a Truncated error.
    Result<void> skip(std::uint64_t count);

private:
    InputFile(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    explicit InputFile(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}

    std::optional<platform::File> file_; // none: reading `bytes_`
    std::string_view bytes_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

} // namespace qrn
