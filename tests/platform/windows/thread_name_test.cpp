#include "platform/thread_name.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/path_text.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

// The name the system keeps for the calling thread; nullopt where the
// system keeps none.
std::optional<std::string> thread_description()
{
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) return std::nullopt;
    PWSTR text = nullptr;
    if (FAILED(get(::GetCurrentThread(), &text))) return std::nullopt;
    std::string name = path_utf8_bytes(std::filesystem::path(text));
    ::LocalFree(text);
    return name;
}

TEST(WindowsThreadName, TheWholeNameIsKeptAsUtf16)
{
    if (!thread_description()) GTEST_SKIP() << "this system keeps no thread names";
    for (const char* name : {"bubbles-media", "a name longer than fifteen bytes", "編集の応答"}) {
        std::optional<std::string> seen;
        std::thread([&] {
            name_current_thread(name);
            seen = thread_description();
        }).join();
        EXPECT_EQ(seen, std::string(name));
    }
}

} // namespace
} // namespace qrn::platform
