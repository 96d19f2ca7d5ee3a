#include "platform/thread_name.hpp"

#include "platform/path_text.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {

// Windows keeps the whole name, as UTF-16. The call is looked up when
// needed: systems before Windows 10 1607 lack it, and there the thread
// stays unnamed.
void name_current_thread(std::string_view name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set == nullptr) return;
    const std::wstring wide = utf8_to_path(name).native();
    (void)set(::GetCurrentThread(), wide.c_str());
}

} // namespace qrn::platform
