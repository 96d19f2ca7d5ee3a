// A child for the process tests, the same on every system. Its arguments
// are steps done in order:
//   out N / err N   write N bytes to standard output / error
//   turns K         K rounds of 1 MiB to standard output, then 1 MiB to error
//   line TEXT       write TEXT and a line end to standard output
//   eline TEXT      the same to standard error
//   abc N           write N bytes of a to z, over and over, to standard output
//   sleep MS        sleep
//   grandchild      start a copy of itself that sleeps long, holding the
//                   same standard output and error (on POSIX its process
//                   id and a line end go to standard output)
//   cwd             write the current folder and a line end
//   args ...        write every argument after it, each ended by a NUL byte
//   exit CODE       end with CODE (0x for hexadecimal)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/path_text.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <spawn.h>
#include <sys/types.h>
extern char** environ;
#endif

namespace {

void write(std::FILE* stream, const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void fill(std::FILE* stream, char c, unsigned long long count)
{
    const std::string block(65536, c);
    while (count > 0) {
        const auto n = std::min<unsigned long long>(count, block.size());
        write(stream, block.substr(0, n));
        count -= n;
    }
}

#ifdef _WIN32
void start_grandchild(const wchar_t* self)
{
    const wchar_t* argv[] = {self, L"sleep", L"600000", nullptr};
    if (::_wspawnv(_P_NOWAIT, self, argv) == -1) std::exit(120);
}
#else
void start_grandchild(const char* self)
{
    char sleep[] = "sleep";
    char forever[] = "600000";
    char* argv[] = {const_cast<char*>(self), sleep, forever, nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) std::exit(120);
    write(stdout, std::to_string(pid) + "\n");
}
#endif

template <class Char>
int run(int argc, Char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(qrn::platform::path_utf8_bytes(std::filesystem::path(argv[i])));
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& step = args[i];
        const std::string value = i + 1 < args.size() ? args[i + 1] : "0";
        if (step == "args") {
            for (++i; i < args.size(); ++i) write(stdout, args[i] + '\0');
            break;
        }
        if (step == "grandchild") {
            start_grandchild(argv[0]);
            continue;
        }
        if (step == "cwd") {
            write(stdout, qrn::platform::path_utf8_bytes(std::filesystem::current_path()) + "\n");
            continue;
        }
        ++i;
        const auto number = std::strtoull(value.c_str(), nullptr, 0);
        if (step == "out") fill(stdout, 'o', number);
        else if (step == "err") fill(stderr, 'e', number);
        else if (step == "turns") {
            for (unsigned long long k = 0; k < number; ++k) {
                fill(stdout, 'o', 1 << 20);
                fill(stderr, 'e', 1 << 20);
            }
        } else if (step == "line") write(stdout, value + "\n");
        else if (step == "eline") write(stderr, value + "\n");
        else if (step == "abc") {
            std::string letters;
            for (unsigned long long k = 0; k < number; ++k) letters += static_cast<char>('a' + k % 26);
            write(stdout, letters);
        }
        else if (step == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(number));
        else if (step == "exit") return static_cast<int>(static_cast<unsigned>(number));
        else return 125;
    }
    return 0;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    // Bytes go out as they are, with no line ends changed.
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
    return run(argc, argv);
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
