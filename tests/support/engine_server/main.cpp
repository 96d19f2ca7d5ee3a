// A speech engine of our own for the tests: it speaks the VOICEVOX-style API
// or the XTTS API server's on the loopback address, logs every request, and
// has knobs for the failures the clients must survive (options.hpp). It can
// be started as an engine executable. Every wait in it is bounded: it ends
// itself after its lifetime, whatever happens.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "options.hpp"
#include "routes.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace engine_server {
namespace {

constexpr int max_connections = 64;
constexpr int max_requests_per_connection = 1000;
constexpr std::uint64_t max_request_body = 64 << 20;

std::atomic<int> open_connections{0};
std::mutex log_mutex;
std::chrono::steady_clock::time_point started;

// A path given as UTF-8: on Windows a narrow text would be read in the code page.
std::filesystem::path utf8_path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void write_atomically(const std::string& path, const std::string& text)
{
    const std::filesystem::path temp = utf8_path(path + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(temp, utf8_path(path));
}

void append_line(const std::string& path, const std::string& line)
{
    const std::lock_guard lock(log_mutex);
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::app);
    out << line << '\n';
    out.flush();
}

void header_or_null(const http::request<http::string_body>& request, http::field field, nlohmann::json& into,
                    const char* key)
{
    const auto found = request.find(field);
    if (found == request.end()) into[key] = nullptr;
    else into[key] = std::string(found->value());
}

void log_request(const Options& options, const http::request<http::string_body>& request, const Request& parsed)
{
    if (!options.log) return;
    nlohmann::json line;
    line["method"] = parsed.method;
    line["path"] = parsed.path;
    line["query"] = parsed.query;
    line["body"] = parsed.body;
    header_or_null(request, http::field::content_type, line, "content_type");
    header_or_null(request, http::field::expect, line, "expect");
    header_or_null(request, http::field::content_length, line, "content_length");
    append_line(*options.log, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Request parse_request(const http::request<http::string_body>& request)
{
    const std::string target(request.target());
    const auto question = target.find('?');
    return Request{std::string(request.method_string()), target.substr(0, question),
                   question == std::string::npos ? "" : target.substr(question + 1), request.body()};
}

bool lifetime_left(const Options& options)
{
    return std::chrono::steady_clock::now() - started < std::chrono::seconds(options.max_lifetime_s);
}

// Holds the request unanswered until the client gives up.
void hang(const Options& options, tcp::socket& socket)
{
    beast::error_code error;
    socket.non_blocking(true, error);
    while (!error && lifetime_left(options)) {
        char byte;
        const std::size_t peeked = socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
        if (error == asio::error::would_block) {
            error = {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else if (peeked == 0) {
            return;
        }
    }
}

void drip(const Options& options, tcp::socket& socket, const Reply& reply, int interval_ms)
{
    const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " OK\r\nContent-Type: " + reply.content_type +
                             "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    beast::error_code error;
    asio::write(socket, asio::buffer(head), error);
    for (std::size_t i = 0; i < reply.body.size() && !error && lifetime_left(options); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
        asio::write(socket, asio::buffer(&reply.body[i], 1), error);
    }
}

// A client that sends nothing for 30 s is let go.
void limit_reads(tcp::socket& socket)
{
#ifdef _WIN32
    const DWORD timeout_ms = 30000;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
                 sizeof timeout_ms);
#else
    timeval timeout{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
#endif
}

void serve(const Options& options, Routes& routes, tcp::socket socket)
{
    limit_reads(socket);
    beast::flat_buffer buffer;
    for (int served = 0; served < max_requests_per_connection && lifetime_left(options); ++served) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(max_request_body);
        beast::error_code error;
        http::read(socket, buffer, parser, error);
        if (error) return;
        const auto request = parser.release();
        const Request parsed = parse_request(request);
        log_request(options, request, parsed);
        if (options.hangs(parsed.path) || options.hang_texts.contains(synthesis_text(parsed))) return hang(options, socket);
        const Reply reply = routes.answer(parsed);
        if (const auto interval = options.drip_ms.find(parsed.path); interval != options.drip_ms.end())
            return drip(options, socket, reply, interval->second);
        http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
        response.set(http::field::content_type, reply.content_type);
        response.body() = reply.body;
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        http::write(socket, response, error);
        if (error || !response.keep_alive()) return;
    }
}

void idle(const Options& options)
{
    for (int second = 0; second < options.max_lifetime_s; ++second) std::this_thread::sleep_for(std::chrono::seconds(1));
}

#ifdef _WIN32
// Windows has no fork: the grandchild is this program again, idle. It
// inherits the server's job, as anything the server starts does.
void start_grandchild(const Options& options)
{
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring line = L"\"" + self + L"\" --idle --max-lifetime-s " + std::to_wstring(options.max_lifetime_s);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &started))
        return;
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    write_atomically(*options.grandchild_pid_file, std::to_string(started.dwProcessId) + "\n");
}

long own_id() { return static_cast<long>(::GetCurrentProcessId()); }
#else
void start_grandchild(const Options& options)
{
    const pid_t child = ::fork();
    if (child == 0) {
        idle(options);
        ::_exit(0);
    }
    if (child > 0) write_atomically(*options.grandchild_pid_file, std::to_string(child) + "\n");
}

// A process that leaves the server's group and session, as a daemon would.
void start_detached(const Options& options)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        idle(options);
        ::_exit(0);
    }
    if (child > 0) write_atomically(*options.detached_pid_file, std::to_string(child) + "\n");
}

long own_id() { return static_cast<long>(::getpid()); }
#endif

int run(const Options& options)
{
    started = std::chrono::steady_clock::now();
    if (options.idle) {
        idle(options);
        return 0;
    }
    if (options.ignore_sigterm) std::signal(SIGTERM, SIG_IGN);
    if (options.grandchild_pid_file) start_grandchild(options);
#ifndef _WIN32
    if (options.detached_pid_file) start_detached(options);
#endif
    if (options.launch_log) append_line(*options.launch_log, std::to_string(own_id()));
    std::thread([lifetime = options.max_lifetime_s] {
        std::this_thread::sleep_for(std::chrono::seconds(lifetime));
        std::_Exit(0);
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(options.dead_for_ms));

    asio::io_context context;
    tcp::acceptor acceptor(context);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(options.port));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    if (options.port_file) write_atomically(*options.port_file, std::to_string(acceptor.local_endpoint().port()) + "\n");

    Routes routes(options);
    while (lifetime_left(options)) {
        tcp::socket socket(context);
        beast::error_code error;
        acceptor.accept(socket, error);
        if (error) continue;
        if (open_connections.load() >= max_connections) continue;
        ++open_connections;
        std::thread([&options, &routes, socket = std::move(socket)]() mutable {
            serve(options, routes, std::move(socket));
            --open_connections;
        }).detach();
    }
    // Connections may still be served: end without running any destructor.
    std::_Exit(0);
}

} // namespace
} // namespace engine_server

#ifdef _WIN32
// The arguments as UTF-8, as on POSIX: the narrow ones of Windows lose
// whatever the code page lacks.
int wmain(int argc, wchar_t** wide)
{
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? size : 1, '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        text.resize(text.size() - 1);
        texts.push_back(std::move(text));
    }
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    char** const arguments = argv.data();
#else
int main(int argc, char** arguments)
{
#endif
    const auto options = engine_server::parse_options(argc, arguments);
    if (!options) return 2;
    try {
        return engine_server::run(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "engine_server: %s\n", error.what());
        return 1;
    }
}
