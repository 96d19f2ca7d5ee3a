#include "platform/user_file.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/path_text.hpp"
#include "platform/permissions.hpp"
#include "platform/random.hpp"

namespace qrn::platform {
namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr int CREATE_ATTEMPTS = 8;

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

bool is_user_temp_name(std::string_view name, std::string_view target_name)
{
    constexpr std::size_t hex_digits = 16;
    const std::string head = user_temp_name(target_name, std::string(hex_digits, '0'));
    constexpr std::string_view suffix = ".tmp";
    if (name.size() != head.size()) return false;
    const std::size_t hex_at = head.size() - suffix.size() - hex_digits;
    if (name.substr(0, hex_at) != std::string_view(head).substr(0, hex_at) || !name.ends_with(suffix)) return false;
    return std::ranges::all_of(name.substr(hex_at, hex_digits),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

UserFileWriter::UserFileWriter(Folder folder, std::filesystem::path target, std::filesystem::path temp, File file)
    : folder_(std::move(folder)), target_(std::move(target)), temp_(std::move(temp)), file_(std::move(file)),
      pending_(true)
{
}

UserFileWriter::UserFileWriter(UserFileWriter&& other) noexcept
    : folder_(std::move(other.folder_)), target_(std::move(other.target_)), temp_(std::move(other.temp_)),
      file_(std::move(other.file_)), pending_(std::exchange(other.pending_, false))
{
}

UserFileWriter::~UserFileWriter() { discard(); }

void UserFileWriter::discard()
{
    if (!pending_) return;
    pending_ = false;
    (void)file_.close();
    (void)folder_.remove_file(temp_);
}

IoResult<UserFileWriter> UserFileWriter::create(const std::filesystem::path& target, PermissionBits bits,
                                                LinkAtTarget link)
{
    auto folder = Folder::open_parent_of(target);
    if (!folder) return std::unexpected(folder.error());
    return create(*folder, target.filename(), bits, link);
}

IoResult<UserFileWriter> UserFileWriter::create(const Folder& folder, const std::filesystem::path& name,
                                                PermissionBits bits, LinkAtTarget link)
{
    if (name.empty() || name == "." || name == "..") return std::unexpected(os_error_for(std::errc::is_a_directory));
    auto kept = folder.file_permission_bits(name);
    // A link to be replaced hands on no permission bits: the new file gets
    // the system's default.
    if (!kept && kept.error() == PlatformErrc::is_link && link == LinkAtTarget::replace) kept = std::nullopt;
    if (!kept) return std::unexpected(kept.error());
    if (!bits) bits = *kept;
    auto own = folder.duplicate();
    if (!own) return std::unexpected(own.error());

    for (int attempt = 0;; ++attempt) {
        auto hex = random_hex16();
        if (!hex) return std::unexpected(hex.error());
        std::filesystem::path temp = utf8_to_path(user_temp_name(path_utf8_bytes(name), *hex));
        auto file = own->create_exclusive(temp);
        if (!file) {
            // Another temporary holds this name: draw a new one.
            if (file.error() == std::errc::file_exists && attempt + 1 < CREATE_ATTEMPTS) continue;
            return std::unexpected(file.error());
        }
        UserFileWriter writer(std::move(*own), name, std::move(temp), std::move(*file));
        if (bits) {
            if (auto set = set_permission_bits(writer.file_, *bits); !set) return std::unexpected(set.error());
        }
        return writer;
    }
}

IoResult<void> UserFileWriter::write(std::string_view bytes)
{
    if (!pending_) return std::unexpected(os_error_for(std::errc::bad_file_descriptor));
    return file_.write_all(bytes);
}

IoResult<void> UserFileWriter::commit()
{
    if (!pending_) return std::unexpected(os_error_for(std::errc::bad_file_descriptor));
    auto done = file_.sync();
    if (done) done = file_.close();
    if (done) done = folder_.rename_replacing(temp_, target_);
    if (!done) {
        discard();
        return done;
    }
    pending_ = false;
    return {};
}

namespace {

IoResult<void> write_whole(IoResult<UserFileWriter> writer, std::string_view bytes)
{
    if (!writer) return std::unexpected(writer.error());
    if (auto written = writer->write(bytes); !written) return written;
    return writer->commit();
}

} // namespace

IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes, PermissionBits bits)
{
    return write_whole(UserFileWriter::create(target, bits), bytes);
}

IoResult<void> write_atomic(const Folder& folder, const std::filesystem::path& name, std::string_view bytes,
                            PermissionBits bits)
{
    return write_whole(UserFileWriter::create(folder, name, bits), bytes);
}

IoResult<void> write_atomic_over_link(const std::filesystem::path& target, std::string_view bytes)
{
    return write_whole(UserFileWriter::create(target, std::nullopt, LinkAtTarget::replace), bytes);
}

IoResult<void> install_file(const std::filesystem::path& from, const std::filesystem::path& target)
{
    auto file = File::open_to_finish(from);
    if (!file) return std::unexpected(file.error());
    auto folder = Folder::open_parent_of(target);
    if (!folder) return std::unexpected(folder.error());
    auto kept = folder->file_permission_bits(target.filename());
    if (!kept) return std::unexpected(kept.error());
    if (*kept) {
        if (auto set = set_permission_bits(*file, **kept); !set) return set;
    }
    if (auto synced = file->sync(); !synced) return synced;
    if (auto closed = file->close(); !closed) return closed;
    return rename_replacing(from, target);
}

std::optional<StaleTemporaryError> remove_stale_temporaries(const Folder& folder,
                                                            std::span<const std::string_view> target_names)
{
    std::optional<StaleTemporaryError> first;
    const auto listing = folder.list();
    if (!listing) return first;
    for (const auto& name : listing->names) {
        const auto ours = [&](std::string_view target) { return is_user_temp_name(path_utf8_bytes(name), target); };
        if (std::ranges::none_of(target_names, ours)) continue;
        // Removing never follows a link, even one put there since the look.
        const auto kind = folder.entry_kind(name);
        if (!kind || *kind != EntryKind::file) continue;
        const auto removed = folder.remove_file(name);
        if (!removed && removed.error() != std::errc::no_such_file_or_directory && !first)
            first = StaleTemporaryError{name, removed.error()};
    }
    return first;
}

namespace {

IoResult<void> write_and_close(IoResult<File> file, std::string_view bytes)
{
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(bytes); !written) return written;
    return file->close();
}

} // namespace

IoResult<void> write_file_plain(const std::filesystem::path& path, std::string_view bytes)
{
    return write_and_close(File::create_truncate_no_link(path), bytes);
}

IoResult<void> write_new_file(const std::filesystem::path& path, std::string_view bytes)
{
    return write_and_close(File::create_exclusive(path), bytes);
}

} // namespace qrn::platform
