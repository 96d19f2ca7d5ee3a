#include "platform/windows/suspended_start.hpp"

#include "platform/path_text.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform::windows {

IoResult<SpawnedChild> start_suspended(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    const UniqueHandle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!null_device) return std::unexpected(last_error());
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) input = null_device.get();
    return spawn_child(ChildCommand{path_utf8_bytes(program), arguments, std::nullopt},
                       ChildStreams{input, null_device.get(), null_device.get()}, CREATE_SUSPENDED);
}

} // namespace qrn::platform::windows
