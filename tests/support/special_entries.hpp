#pragma once
// Entries that are no regular files, made the way each system can, for the
// tests of the readers that refuse devices, FIFOs and links. Where a system
// or user cannot make one, the maker says why, for the test to skip.

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qrn::testing {

#ifdef _WIN32
// Wine answers to ntdll's wine_get_version; Windows has no such export.
inline bool under_wine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline constexpr const char* WINE_MAKES_NO_LINKS =
    "Wine makes no symbolic links, junctions or other reparse points (CreateSymbolicLinkW reports success and "
    "makes nothing)";
#endif

// A device that every user may open.
#ifdef _WIN32
inline const std::filesystem::path DEVICE_PATH = "NUL";
#else
inline const std::filesystem::path DEVICE_PATH = "/dev/zero";
#endif

// Whether two names in `folder` that differ only in letter case name two
// entries (not so on Windows).
inline bool names_differ_in_case(const std::filesystem::path& folder)
{
    const std::filesystem::path probe = folder / "qrn_case_probe";
    std::ofstream{probe}.close();
    const bool differ = !std::filesystem::exists(folder / "QRN_CASE_PROBE");
    std::filesystem::remove(probe);
    return differ;
}

// Empty when the FIFO was made, else why not.
inline std::string make_fifo(const std::filesystem::path& path)
{
#ifdef _WIN32
    (void)path;
    return "Windows has no FIFOs in its file system";
#else
    if (::mkfifo(path.c_str(), 0600) != 0) return std::error_code(errno, std::generic_category()).message();
    return {};
#endif
}

// A symbolic link at `link` to `target`, a folder link when `folder`; empty
// when it was made, else why not.
inline std::string make_link(const std::filesystem::path& target, const std::filesystem::path& link, bool folder = false)
{
#ifdef _WIN32
    // The C++ library makes no links on Windows; the system makes them for
    // an administrator, or for anyone in developer mode. Wine says it made
    // one and makes none.
    if (under_wine()) return WINE_MAKES_NO_LINKS;
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
        return "no links can be made here: " + std::system_category().message(static_cast<int>(::GetLastError()));
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return "no links can be made here: the system reported a link that is not there (Wine)";
    return {};
#else
    std::error_code error;
    if (folder)
        std::filesystem::create_directory_symlink(target, link, error);
    else
        std::filesystem::create_symlink(target, link, error);
    return error ? "no links can be made here: " + error.message() : std::string();
#endif
}

} // namespace qrn::testing

// Makes the link, or ends the test there, skipped with the reason, where
// none can be made (Wine).
#define QRN_MAKE_LINK_OR_SKIP(target, link, folder)                                                                    \
    do {                                                                                                               \
        if (const std::string qrn_why = ::qrn::testing::make_link(target, link, folder); !qrn_why.empty())            \
            GTEST_SKIP() << qrn_why;                                                                                   \
    } while (false)
