#include "platform/user_file.hpp"

#include <array>
#include <optional>
#include <cerrno>
#include <utility>

#include <sys/stat.h>

#include "platform/fs.hpp"
#include "platform/random.hpp"

namespace qrn::platform {
namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr int CREATE_ATTEMPTS = 8;

std::error_code last_error() { return {errno, std::system_category()}; }

// The start of `text` no longer than `limit` bytes, never cutting a UTF-8
// sequence (continuation bytes are 10xxxxxx).
std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

IoResult<std::string> random_hex16()
{
    std::array<std::byte, 8> bytes{};
    if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::byte b : bytes) {
        hex.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
        hex.push_back(digits[std::to_integer<unsigned>(b) & 0x0F]);
    }
    return hex;
}

// The permission bits of an existing regular target; none for a new one.
IoResult<std::optional<mode_t>> kept_mode(const std::filesystem::path& target)
{
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<mode_t>{};
        return std::unexpected(last_error());
    }
    if (S_ISLNK(info.st_mode)) return std::unexpected(make_error_code(PlatformErrc::is_link));
    if (!S_ISREG(info.st_mode)) return std::optional<mode_t>{};
    return std::optional<mode_t>{info.st_mode & 07777};
}

} // namespace

std::string user_temp_name(std::string_view target_name, std::string_view hex)
{
    const std::size_t fixed = 1 + 1 + hex.size() + 4; // ".", ".", hex, ".tmp"
    const std::size_t room = NAME_MAX_BYTES > fixed ? NAME_MAX_BYTES - fixed : 0;
    std::string name = ".";
    name += utf8_prefix(target_name, room);
    name += '.';
    name += hex;
    name += ".tmp";
    return name;
}

UserFileWriter::UserFileWriter(std::filesystem::path target, std::filesystem::path temp, File file)
    : target_(std::move(target)), temp_(std::move(temp)), file_(std::move(file)), pending_(true)
{
}

UserFileWriter::UserFileWriter(UserFileWriter&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), file_(std::move(other.file_)),
      pending_(std::exchange(other.pending_, false))
{
}

UserFileWriter::~UserFileWriter() { discard(); }

void UserFileWriter::discard()
{
    if (!pending_) return;
    pending_ = false;
    (void)file_.close();
    (void)remove_file(temp_);
}

IoResult<UserFileWriter> UserFileWriter::create(const std::filesystem::path& target)
{
    const std::filesystem::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    auto mode = kept_mode(target);
    if (!mode) return std::unexpected(mode.error());

    for (int attempt = 0;; ++attempt) {
        auto hex = random_hex16();
        if (!hex) return std::unexpected(hex.error());
        std::filesystem::path temp = target.parent_path() / user_temp_name(name.native(), *hex);
        auto file = File::create_exclusive(temp);
        if (!file) {
            // Another temporary holds this name: draw a new one.
            if (file.error() == std::errc::file_exists && attempt + 1 < CREATE_ATTEMPTS) continue;
            return std::unexpected(file.error());
        }
        UserFileWriter writer(target, std::move(temp), std::move(*file));
        if (*mode && ::fchmod(writer.file_.native_handle(), **mode) != 0) return std::unexpected(last_error());
        return writer;
    }
}

IoResult<void> UserFileWriter::write(std::string_view bytes)
{
    if (!pending_) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    return file_.write_all(bytes);
}

IoResult<void> UserFileWriter::commit()
{
    if (!pending_) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    auto done = file_.sync();
    if (done) done = file_.close();
    if (done) done = rename_replacing(temp_, target_);
    if (!done) {
        discard();
        return done;
    }
    pending_ = false;
    return {};
}

IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes)
{
    auto writer = UserFileWriter::create(target);
    if (!writer) return std::unexpected(writer.error());
    if (auto written = writer->write(bytes); !written) return written;
    return writer->commit();
}

IoResult<void> write_file_plain(const std::filesystem::path& path, std::string_view bytes)
{
    auto file = File::create_truncate_no_link(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(bytes); !written) return written;
    return file->close();
}

} // namespace qrn::platform
