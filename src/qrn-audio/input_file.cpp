#include "qrn-audio/input_file.hpp"

#include "qrn-base/paths.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace qrn {

namespace {

std::string system_text(int error)
{
    return std::generic_category().message(error);
}

} // namespace

DecodeResult<InputFile> InputFile::open(const std::filesystem::path& path)
{
    // A pipe or a device could block the open or never end; a folder has no bytes.
    std::error_code status_error;
    const auto status = std::filesystem::status(path, status_error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return decode_fail(DecodeError::Kind::Io,
                           fmt::format("ファイルを開けません: {}: 通常のファイルではありません", path_to_utf8(path)));
    }
    errno = 0;
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return decode_fail(DecodeError::Kind::Io, fmt::format("ファイルを開けません: {}: {}",
                                                              path_to_utf8(path), system_text(errno)));
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return decode_fail(DecodeError::Kind::Io, fmt::format("ファイルの大きさを読めません: {}: {}",
                                                              path_to_utf8(path), error.message()));
    }
    return InputFile(std::move(file), size);
}

DecodeResult<std::size_t> InputFile::read_some(std::span<std::byte> out)
{
    if (out.empty()) return 0;
    errno = 0;
    const std::size_t got = std::fread(out.data(), 1, out.size(), file_.get());
    if (got < out.size() && std::ferror(file_.get())) {
        return decode_fail(DecodeError::Kind::Io,
                           fmt::format("ファイルを読み込めません: {}", system_text(errno)));
    }
    position_ += got;
    return got;
}

DecodeResult<void> InputFile::read_exact(std::span<std::byte> out)
{
    while (!out.empty()) {
        auto got = read_some(out);
        if (!got) return std::unexpected(std::move(got.error()));
        if (*got == 0) return decode_fail(DecodeError::Kind::Truncated, TRUNCATED_MESSAGE);
        out = out.subspan(*got);
    }
    return {};
}

DecodeResult<void> InputFile::skip(std::uint64_t count)
{
    if (count > remaining()) return decode_fail(DecodeError::Kind::Truncated, TRUNCATED_MESSAGE);
    // Steps that fit a long, whatever its width.
    constexpr std::uint64_t step_max = 1ull << 30;
    while (count > 0) {
        const std::uint64_t step = count < step_max ? count : step_max;
        errno = 0;
        if (std::fseek(file_.get(), static_cast<long>(step), SEEK_CUR) != 0) {
            return decode_fail(DecodeError::Kind::Io,
                               fmt::format("ファイルを読み込めません: {}", system_text(errno)));
        }
        position_ += step;
        count -= step;
    }
    return {};
}

} // namespace qrn
