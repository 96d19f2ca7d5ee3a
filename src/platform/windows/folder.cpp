#include "platform/folder.hpp"

#include <utility>

#include "platform/windows/handle.hpp"
#include "platform/windows/no_link_open.hpp"
#include "platform/windows/system.hpp"

// A folder is held open without delete sharing, so that while it is open it
// can be neither renamed nor removed nor replaced by a link: its path keeps
// naming the folder that was opened, and entries are looked up along it.
namespace qrn::platform {
namespace {

using windows::last_error;

// One entry of the folder: a name with no separator that is neither "." nor
// "..", which would lead elsewhere.
bool is_entry_name(const std::filesystem::path& name)
{
    const std::wstring& text = name.native();
    return !text.empty() && text != L"." && text != L".." && text.find_first_of(L"/\\:") == std::wstring::npos;
}

std::unexpected<std::error_code> not_an_entry() { return std::unexpected(os_error_for(std::errc::invalid_argument)); }

} // namespace

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Folder::~Folder()
{
    if (fd_ >= 0) ::_close(fd_);
}

IoResult<Folder> Folder::open(const std::filesystem::path& path, bool follow_link)
{
    const std::wstring wide_path = windows::system_path(path);
    const auto open = [&](bool through) {
        return ::CreateFileW(wide_path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | (through ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    };
    auto handle = follow_link ? IoResult<windows::UniqueHandle>(windows::UniqueHandle(open(true)))
                              : windows::open_refusing_links(open);
    if (!handle) return std::unexpected(handle.error());
    if (!*handle) return std::unexpected(last_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle->get(), &info)) return std::unexpected(last_error());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::unexpected(os_error_for(std::errc::not_a_directory));
    const int fd = windows::adopt_handle(handle->release());
    if (fd < 0) return std::unexpected(os_error_for(std::errc::too_many_files_open));
    return Folder(fd, path);
}

IoResult<Folder> Folder::open_parent_of(const std::filesystem::path& target)
{
    const std::filesystem::path parent = target.parent_path();
    return open(parent.empty() ? std::filesystem::path(".") : parent);
}

IoResult<Folder> Folder::duplicate() const
{
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, windows::handle_of(fd_), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return std::unexpected(last_error());
    const int fd = windows::adopt_handle(copy);
    if (fd < 0) return std::unexpected(os_error_for(std::errc::too_many_files_open));
    return Folder(fd, path_);
}

IoResult<EntryKind> Folder::entry_kind(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    return platform::entry_kind(path_ / name);
}

IoResult<std::optional<std::uint32_t>> Folder::file_permission_bits(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    const auto attributes = windows::entry_attributes(path_ / name);
    if (!attributes) return std::optional<std::uint32_t>{};
    if (attributes->is_link()) return std::unexpected(make_error_code(PlatformErrc::is_link));
    if (attributes->is_folder()) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>{(attributes->attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444U : 0666U};
}

IoResult<FolderListing> Folder::list() const { return list_folder(path_); }

IoResult<File> Folder::create_exclusive(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    return File::create_exclusive(path_ / name);
}

IoResult<void> Folder::rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) const
{
    if (!is_entry_name(from) || !is_entry_name(to)) return not_an_entry();
    return platform::rename_replacing(path_ / from, path_ / to);
}

IoResult<void> Folder::remove_file(const std::filesystem::path& name) const
{
    if (!is_entry_name(name)) return not_an_entry();
    return platform::remove_file(path_ / name);
}

} // namespace qrn::platform
