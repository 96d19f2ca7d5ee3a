#include "platform/windows/spawn.hpp"

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>
#include <vector>

#include "platform/path_search.hpp"
#include "platform/path_text.hpp"
#include "platform/search_path_rules.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform::windows {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::wstring wide(std::string_view text) { return utf8_to_path(text).native(); }

// A batch file is run by cmd.exe, which reads its arguments by rules of
// its own: a file name could then run a command. Windows drops dots and
// spaces at the end of a name, so they do not hide the extension.
bool is_batch_file(const std::filesystem::path& path)
{
    std::wstring name = path.filename().native();
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    std::wstring extension = std::filesystem::path(name).extension().native();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return extension == L".bat" || extension == L".cmd";
}

// The file to run: a path as given (from the current folder, whatever the
// working folder), a bare name from PATH.
IoResult<std::filesystem::path> program_file(const std::string& program)
{
    if (program.empty()) return std::unexpected(error_of(ERROR_FILE_NOT_FOUND));
    std::filesystem::path path;
    if (!search_rules::is_bare_name(program)) {
        auto absolute = absolute_path(utf8_to_path(program));
        if (!absolute) return std::unexpected(absolute.error());
        path = std::move(*absolute);
    } else {
        auto found = find_executable_on_path(program);
        if (!found) return std::unexpected(error_of(ERROR_FILE_NOT_FOUND));
        path = std::move(*found);
    }
    if (is_batch_file(path)) return std::unexpected(error_of(ERROR_BAD_EXE_FORMAT));
    return path;
}

IoResult<std::wstring> command_text(const ChildCommand& command, const std::filesystem::path& file)
{
    std::vector<std::wstring> arguments;
    for (const std::string& argument : command.arguments) {
        if (has_nul(argument)) return std::unexpected(os_error_for(std::errc::invalid_argument));
        arguments.push_back(wide(argument));
    }
    return command_line(file.native(), arguments);
}

// The longest working folder the system takes, in any form: MAX_PATH with
// room for a closing separator and the NUL.
constexpr std::size_t FOLDER_LIMIT = MAX_PATH - 2;

// The folder by the short 8.3 names of its parts where the volume keeps
// them; as it is where it keeps none.
std::wstring short_names(const std::filesystem::path& folder)
{
    const std::wstring asked = system_path(folder);
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetShortPathNameW(asked.c_str(), text.data(), static_cast<DWORD>(text.size()));
        if (length == 0) return folder.native();
        const bool whole = length < text.size();
        text.resize(length);
        if (whole) break;
    }
    // A working folder takes no verbatim form.
    return without_verbatim_prefix(text);
}

IoResult<std::optional<std::wstring>> folder_text(const ChildCommand& command)
{
    if (!command.working_folder) return std::optional<std::wstring>{};
    if (command.working_folder->native().find(L'\0') != std::wstring::npos)
        return std::unexpected(os_error_for(std::errc::invalid_argument));
    const auto folder = absolute_path(*command.working_folder);
    const DWORD attributes = folder ? ::GetFileAttributesW(system_path(*folder).c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::unexpected(make_error_code(PlatformErrc::bad_working_folder));
    std::wstring text = folder->native();
    // The system takes no longer one (Wine 8 corrupts its memory on one
    // instead of refusing it): its short names, where the volume has them.
    if (text.size() > FOLDER_LIMIT) text = short_names(*folder);
    if (text.size() > FOLDER_LIMIT) return std::unexpected(error_of(ERROR_FILENAME_EXCED_RANGE));
    return std::optional<std::wstring>(std::move(text));
}

// Inheritable copies of the three handles, made for one start and closed
// after it.
class InheritedStreams {
public:
    IoResult<void> copy(const ChildStreams& streams)
    {
        const HANDLE self = ::GetCurrentProcess();
        const std::array<HANDLE, 3> originals{streams.in, streams.out, streams.err};
        for (std::size_t i = 0; i < originals.size(); ++i) {
            HANDLE copy = nullptr;
            if (!::DuplicateHandle(self, originals[i], self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
                return std::unexpected(last_error());
            copies_[i].reset(copy);
            handles_[i] = copy;
        }
        return {};
    }
    HANDLE operator[](std::size_t i) const { return handles_[i]; }
    // The list the child inherits: these copies and nothing else.
    HANDLE* list() { return handles_.data(); }
    std::size_t list_bytes() const { return sizeof handles_; }

private:
    std::array<UniqueHandle, 3> copies_;
    std::array<HANDLE, 3> handles_{};
};

// An attribute list naming the handles the child inherits.
class HandleList {
public:
    IoResult<void> init(InheritedStreams& streams)
    {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(last_error());
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams.list(),
                                         streams.list_bytes(), nullptr, nullptr))
            return std::unexpected(last_error());
        return {};
    }
    ~HandleList()
    {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The start's error; a folder that went away in between reads like a
// missing program otherwise.
std::error_code start_error(DWORD code, const ChildCommand& command)
{
    if (command.working_folder && !folder_text(command)) return make_error_code(PlatformErrc::bad_working_folder);
    return error_of(code);
}

} // namespace

IoResult<SpawnedChild> start_process(const std::filesystem::path& file, std::wstring line, const wchar_t* folder,
                                     const ChildStreams& streams, DWORD creation_flags)
{
    InheritedStreams inherited;
    HandleList handle_list;
    if (auto copied = inherited.copy(streams); !copied) return std::unexpected(copied.error());
    if (auto listed = handle_list.init(inherited); !listed) return std::unexpected(listed.error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inherited[0];
    startup.StartupInfo.hStdOutput = inherited[1];
    startup.StartupInfo.hStdError = inherited[2];
    startup.lpAttributeList = handle_list.get();
    PROCESS_INFORMATION info{};
    // The program's own path in the verbatim form only when it is long: some
    // programs read their path and know no such form.
    if (!::CreateProcessW(system_path(file).c_str(), line.data(), nullptr, nullptr, TRUE,
                          creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, folder, &startup.StartupInfo, &info))
        return std::unexpected(last_error());
    SpawnedChild child;
    child.process.reset(info.hProcess);
    child.thread.reset(info.hThread);
    child.id = info.dwProcessId;
    return child;
}

IoResult<SpawnedChild> spawn_child(const ChildCommand& command, const ChildStreams& streams, DWORD creation_flags)
{
    if (has_nul(command.program)) return std::unexpected(os_error_for(std::errc::invalid_argument));
    auto folder = folder_text(command);
    if (!folder) return std::unexpected(folder.error());
    auto file = program_file(command.program);
    if (!file) return std::unexpected(file.error());
    auto line = command_text(command, *file);
    if (!line) return std::unexpected(line.error());
    auto child = start_process(*file, std::move(*line), *folder ? (*folder)->c_str() : nullptr, streams, creation_flags);
    if (!child) return std::unexpected(start_error(static_cast<DWORD>(child.error().value()), command));
    return child;
}

} // namespace qrn::platform::windows
