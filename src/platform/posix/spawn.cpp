#include "platform/posix/spawn.hpp"

#include <cerrno>
#include <string_view>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/path_search.hpp"
#include "platform/path_text.hpp"

extern char** environ;

namespace qrn::platform {
namespace {

std::error_code system_error(int code) { return {code, std::system_category()}; }

// The file to run: a path as given (from the current folder, whatever the
// working folder), a bare name from PATH.
IoResult<std::filesystem::path> program_file(const std::string& program)
{
    if (program.empty()) return std::unexpected(system_error(ENOENT));
    if (program.find('/') != std::string::npos) {
        return absolute_path(program);
    }
    auto found = find_executable_on_path(program);
    if (!found) return std::unexpected(system_error(ENOENT));
    return *found;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// argv for the child; a text with a NUL byte in it cannot be passed whole.
IoResult<std::vector<char*>> argument_vector(const ChildCommand& command)
{
    std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
    bool whole = !has_nul(command.program);
    for (const std::string& argument : command.arguments) {
        whole = whole && !has_nul(argument);
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    if (!whole) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    argv.push_back(nullptr);
    return argv;
}

struct FileActions {
    posix_spawn_file_actions_t value;
    FileActions() { ::posix_spawn_file_actions_init(&value); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&value); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    SpawnAttributes() { ::posix_spawnattr_init(&value); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

int set_file_actions(FileActions& actions, const ChildStreams& streams, const ChildCommand& command)
{
    int rc = ::posix_spawn_file_actions_adddup2(&actions.value, streams.in, STDIN_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions.value, streams.out, STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions.value, streams.err, STDERR_FILENO);
    if (rc == 0 && command.working_folder)
        rc = ::posix_spawn_file_actions_addchdir_np(&actions.value, command.working_folder->c_str());
    return rc;
}

// The tool ignores SIGPIPE and blocks signals on some threads; a child
// starts with neither.
int set_attributes(SpawnAttributes& attributes, bool own_group)
{
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
    int rc = ::posix_spawnattr_setsigdefault(&attributes.value, &all);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attributes.value, &none);
    if (rc == 0 && own_group) rc = ::posix_spawnattr_setpgroup(&attributes.value, 0);
    if (rc == 0) rc = ::posix_spawnattr_setflags(&attributes.value, flags);
    return rc;
}

bool can_enter_folder(const std::filesystem::path& folder)
{
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder.c_str(), X_OK) == 0;
}

// The start's error; a failed change of folder reads like a missing program
// otherwise.
std::error_code start_error(int code, const ChildCommand& command)
{
    if (command.working_folder && !can_enter_folder(*command.working_folder))
        return make_error_code(PlatformErrc::bad_working_folder);
    return system_error(code);
}

} // namespace

IoResult<pid_t> spawn_child(const ChildCommand& command, const ChildStreams& streams, bool own_group)
{
    auto argv = argument_vector(command);
    if (!argv) return std::unexpected(argv.error());
    if (command.working_folder && has_nul(command.working_folder->native()))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto file = program_file(command.program);
    if (!file) return std::unexpected(file.error());

    FileActions actions;
    SpawnAttributes attributes;
    int rc = set_file_actions(actions, streams, command);
    if (rc == 0) rc = set_attributes(attributes, own_group);
    if (rc != 0) return std::unexpected(system_error(rc));
    pid_t pid = -1;
    rc = ::posix_spawn(&pid, file->c_str(), &actions.value, &attributes.value, argv->data(), environ);
    if (rc != 0) return std::unexpected(start_error(rc, command));
    return pid;
}

ExitStatus exit_status_from(int wait_status)
{
    if (WIFSIGNALED(wait_status)) return {ExitStatus::Kind::signalled, WTERMSIG(wait_status)};
    return {ExitStatus::Kind::exited, WEXITSTATUS(wait_status)};
}

} // namespace qrn::platform
