#include "qrn-audio/input_file.hpp"

#include "platform/fs.hpp"
#include "qrn-base/paths.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

namespace qrn {

namespace {

// Whether a failed open means that no readable file is there at all. A
// refused search of a folder on the way hides the file as well.
bool names_no_file(const std::error_code& code, const std::filesystem::path& path)
{
    if (code == platform::PlatformErrc::not_regular || code == std::errc::is_a_directory ||
        code == std::errc::no_such_file_or_directory ||
        code == std::errc::not_a_directory || code == std::errc::too_many_symbolic_link_levels ||
        code == std::errc::filename_too_long)
        return true;
    // Windows refuses a folder with the word it gives a file that may not be read.
    if (code == platform::os_error_for(std::errc::is_a_directory) &&
        platform::target_kind(path) == platform::EntryKind::folder)
        return true;
    return code == std::errc::permission_denied && !platform::path_exists(path);
}

Error read_error(const std::error_code& code)
{
    return Error(ErrorKind::Io, code.message()).context("ファイルを読み込めません");
}

} // namespace

Result<InputFile> InputFile::open(const std::filesystem::path& path)
{
    auto file = platform::File::open_read_regular(path);
    if (!file) {
        const ErrorKind kind = names_no_file(file.error(), path) ? ErrorKind::NotFound : ErrorKind::Io;
        return fail(Error(kind, file.error().message()).context("ファイルを開けません: " + path_to_utf8(path)));
    }
    const auto size = file->size();
    if (!size) {
        return fail(Error(ErrorKind::Io, size.error().message())
                        .context("ファイルの大きさを読めません: " + path_to_utf8(path)));
    }
    return InputFile(std::move(*file), *size);
}

InputFile InputFile::from_bytes(std::string_view bytes) { return InputFile(bytes); }

Result<std::size_t> InputFile::read_some(std::span<std::byte> out)
{
    if (out.empty()) return 0;
    if (!file_) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining()));
        if (count > 0) std::memcpy(out.data(), bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    auto got = file_->read_some(reinterpret_cast<char*>(out.data()), out.size());
    if (!got) return fail(read_error(got.error()));
    position_ += *got;
    return *got;
}

Result<void> InputFile::read_exact(std::span<std::byte> out)
{
    while (!out.empty()) {
        auto got = read_some(out);
        if (!got) return fail(std::move(got.error()));
        if (*got == 0) return fail(ErrorKind::Truncated, TRUNCATED_MESSAGE);
        out = out.subspan(*got);
    }
    return {};
}

Result<void> InputFile::skip(std::uint64_t count)
{
    if (count > remaining()) return fail(ErrorKind::Truncated, TRUNCATED_MESSAGE);
    if (file_)
        if (auto moved = file_->skip(count); !moved) return fail(read_error(moved.error()));
    position_ += count;
    return {};
}

} // namespace qrn
