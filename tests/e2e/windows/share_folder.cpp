#include "share_folder.hpp"

#include <windows.h>

#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "../../support/temp_dir.hpp"
#include "platform/path_text.hpp"

namespace qrn::testing {

namespace fs = std::filesystem;

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);

// Wine's own service: the Unix path of a Windows path; null on Windows.
UnixFileName wine_unix_file_name()
{
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<UnixFileName>(
                                   reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
}

// The prefix's dosdevices folder in its Unix form, from where drive C: lies.
std::string wine_dosdevices(UnixFileName unix_name)
{
    char* text = unix_name(L"C:\\");
    if (text == nullptr) throw std::runtime_error("Wine gives no Unix path for C:");
    fs::path drive = fs::path(std::string(text)).lexically_normal();
    ::HeapFree(::GetProcessHeap(), 0, text);
    if (!drive.has_filename()) drive = drive.parent_path();
    const fs::path prefix = drive.parent_path();
    return (prefix.filename() == "dosdevices" ? prefix : prefix.parent_path() / "dosdevices").generic_string();
}

std::wstring wide(const std::string& text) { return platform::utf8_to_path(text).native(); }

} // namespace

ShareFolder::ShareFolder()
{
    std::random_device random;
    const std::string name = fmt::format("qrn-{:08x}", random());
    if (const UnixFileName unix_name = wine_unix_file_name()) {
        // Seen from Windows, the Unix root is drive Z:.
        const fs::path server = fs::path(L"Z:" + wide(wine_dosdevices(unix_name))).make_preferred() / "unc" / name;
        local_ = server / "share";
        made_ = server;
        unc_ = L"\\\\" + wide(name) + L"\\share";
    } else {
        local_ = fs::temp_directory_path() / name;
        made_ = local_;
        const std::wstring path = local_.native();
        unc_ = L"\\\\localhost\\" + path.substr(0, 1) + L"$" + path.substr(2);
    }
    fs::create_directories(local_);
}

ShareFolder::~ShareFolder()
{
    std::error_code ignored;
    fs::remove_all(made_, ignored);
}

} // namespace qrn::testing
