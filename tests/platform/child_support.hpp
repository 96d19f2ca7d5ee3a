#pragma once
// Shell scripts as test children, and looking at processes from outside.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "../support/temp_dir.hpp"
#include "platform/process.hpp"

namespace qrn::testing {

// A /bin/sh script with the given body, runnable by everyone.
inline std::filesystem::path write_script(const std::filesystem::path& path, std::string_view body)
{
    write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return path;
}

inline platform::ChildCommand shell(std::string script)
{
    return {"/bin/sh", {"-c", std::move(script)}, std::nullopt};
}

// The process exists and has not ended (a zombie has ended).
inline bool is_running(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Waits a while for a process to end; ending is asynchronous after a signal.
inline bool ends_soon(long pid)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (is_running(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits a while until no process of the group runs any more (ended ones
// that nobody has reaped yet do not count).
inline bool group_ends_soon(long group)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool running = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) continue;
            std::istringstream rest(text.substr(text.rfind(')') + 2));
            std::string state;
            long parent = 0;
            long member_group = 0;
            rest >> state >> parent >> member_group;
            if (member_group == group && state != "Z" && state != "X") running = true;
        }
        if (!running) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits a while until a file that a child writes ends with `ending` (a
// whole line by default; a child that writes in steps names its last).
inline std::string wait_for_content(const std::filesystem::path& path, std::string_view ending = "\n")
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::string content = read_file(path);
        if (content.ends_with(ending)) return content;
        if (std::chrono::steady_clock::now() > until) return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace qrn::testing
