#include "platform/user_folders.hpp"

#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"

namespace qrn::platform {
namespace {

constexpr const char* RUNTIME_FOLDER_NAME = "quorvane-runtime";

std::error_code last_error() { return {errno, std::system_category()}; }

// The variable's value when it is an absolute path; empty, relative and
// unset values are all ignored.
std::optional<std::filesystem::path> absolute_variable(std::string_view name)
{
    auto value = environment_variable(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_from_user_database()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

// A folder of the user's own that no one else may write, judged by the entry
// itself (a link does not count).
bool is_private_folder(const std::filesystem::path& folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

IoResult<std::filesystem::path> cache_folder()
{
    if (auto cache = absolute_variable("XDG_CACHE_HOME")) return *cache;
    auto home = home_folder();
    if (!home) return home;
    return *home / ".cache";
}

// Opens the folder itself, never what a link there points to, checks its
// owner and narrows its mode to the owner's.
IoResult<void> make_private(const std::filesystem::path& folder)
{
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const auto error = last_error();
        if (is_link(folder)) return std::unexpected(make_error_code(PlatformErrc::is_link));
        return std::unexpected(error);
    }
    const File handle = File::adopt(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(last_error());
    if (info.st_uid != ::geteuid()) return std::unexpected(make_error_code(PlatformErrc::not_owned));
    if ((info.st_mode & 07777) != S_IRWXU && ::fchmod(fd, S_IRWXU) != 0) return std::unexpected(last_error());
    return {};
}

} // namespace

IoResult<std::filesystem::path> home_folder()
{
    if (auto home = absolute_variable("HOME")) return *home;
    if (auto home = home_from_user_database()) return *home;
    return std::unexpected(make_error_code(PlatformErrc::no_home_folder));
}

IoResult<std::filesystem::path> runtime_folder()
{
    if (auto runtime = absolute_variable("XDG_RUNTIME_DIR"); runtime && is_private_folder(*runtime)) return *runtime;
    auto cache = cache_folder();
    if (!cache) return cache;
    if (auto created = create_folders(*cache); !created) return std::unexpected(created.error());
    const std::filesystem::path folder = *cache / RUNTIME_FOLDER_NAME;
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::unexpected(last_error());
    if (auto made = make_private(folder); !made) return std::unexpected(made.error());
    return folder;
}

} // namespace qrn::platform
