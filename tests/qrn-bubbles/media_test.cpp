// Byte ranges and the media answers, planned and over a real connection.

#include <gtest/gtest.h>

#include "editor_support.hpp"
#include "qrn-bubbles/media.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

struct RangeRow {
    std::optional<std::string> range;
    unsigned status;
    std::optional<std::string> content_range;
    std::string length;
};

TEST(Media, RangeTableOfAThousandByteFile)
{
    TempDir dir;
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    write_file(dir.path() / "f.PNG", bytes);
    const auto file = open_media_file(dir.path() / "f.PNG").value();
    EXPECT_EQ(file->mime_type, "image/png");
    const std::string none = "bytes */1000";
    const std::vector<RangeRow> rows = {
        {std::nullopt, 200, std::nullopt, "1000"},
        {"bytes=0-", 206, "bytes 0-999/1000", "1000"},
        {"bytes=0-5000", 206, "bytes 0-999/1000", "1000"},
        {"bytes=999-999", 206, "bytes 999-999/1000", "1"},
        {"bytes=-500", 206, "bytes 500-999/1000", "500"},
        {"bytes=-2000", 206, "bytes 0-999/1000", "1000"},
        {"bytes=-0", 416, none, "0"},
        {"bytes=1000-", 416, none, "0"},
        {"bytes=500-400", 416, none, "0"},
        {"bytes=5", 416, none, "0"},
        {"bytes=", 416, none, "0"},
        {"bytes=-", 416, none, "0"},
        {"bytes=0-1,5-6", 416, none, "0"},
        {"Bytes=0-1", 416, none, "0"},
        {"bytes= 0-1", 416, none, "0"},
        {"bytes=+1-2", 416, none, "0"},
        {"bytes=99999999999999999999-", 416, none, "0"},
        {" bytes=0-1 ", 206, "bytes 0-1/1000", "2"},
        {"\u3000bytes=0-1", 206, "bytes 0-1/1000", "2"},
        {"", 416, none, "0"}, // two Range headers
    };
    TempDir folder;
    RunningServer server(editor_model(folder.path()), {{"S01-C01", file}}, file);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.range.value_or("(none)"));
        const auto plan = plan_media_response(*file, false, row.range);
        EXPECT_EQ(plan.status, row.status);
        std::optional<std::string> content_range;
        std::string length;
        for (const auto& h : plan.headers) {
            if (h.name == "Content-Range") content_range = h.value;
            if (h.name == "Content-Length") length = h.value;
        }
        EXPECT_EQ(content_range, row.content_range);
        EXPECT_EQ(length, row.length);
        EXPECT_EQ(plan.headers.at(0).value, "image/png");
        EXPECT_EQ(plan.headers.at(1).value, "bytes");
        // The same over the connection, the body included.
        std::string extra;
        if (row.range && row.range->empty()) extra = "Range: bytes=0-1\r\nRange: bytes=0-1\r\n";
        else if (row.range) extra = "Range: " + *row.range + "\r\n";
        const auto answer = server.exchange(server.get("/media/asset/S01-C01", extra));
        EXPECT_EQ(answer.status, row.status);
        EXPECT_EQ(answer.header("Content-Length"), row.length);
        if (plan.body) EXPECT_EQ(answer.body, bytes.substr(plan.body->first, plan.body->last - plan.body->first + 1));
        else EXPECT_EQ(answer.body, "");
    }
    const auto head = server.exchange(server.get("/media/asset/S01-C01", "Range: bytes=0-99\r\n", "HEAD"), true);
    EXPECT_EQ(head.status, 206u);
    EXPECT_EQ(head.header("Content-Length"), "100");
    EXPECT_EQ(head.header("Content-Range"), "bytes 0-99/1000");
    EXPECT_EQ(server.exchange(server.get("/media/asset/S09-C09")).status, 404u);
    const auto put = server.exchange(server.get("/media/audio", "Content-Length: 0\r\n", "PUT"));
    EXPECT_EQ(put.status, 405u);
    EXPECT_EQ(put.header("Allow"), "GET, HEAD");
}

TEST(Media, EmptyFile)
{
    TempDir dir;
    write_file(dir.path() / "mix.wav", "");
    const auto file = open_media_file(dir.path() / "mix.wav").value();
    EXPECT_EQ(file->mime_type, "audio/wav");
    RunningServer server(editor_model(dir.path()), {}, file);
    const auto whole = server.exchange(server.get("/media/audio"));
    EXPECT_EQ(whole.status, 200u);
    EXPECT_EQ(whole.header("Content-Length"), "0");
    for (const char* range : {"bytes=0-", "bytes=-1", "bytes=0-0"}) {
        const auto refused = server.exchange(server.get("/media/audio", fmt::format("Range: {}\r\n", range)));
        EXPECT_EQ(refused.status, 416u) << range;
        EXPECT_EQ(refused.header("Content-Range"), "bytes */0");
    }
}

// A file that shrinks after it was opened cannot fill the length that was
// announced: the connection closes at the file's end instead of waiting for
// a next request.
TEST(Media, FileThatShrinksClosesTheConnection)
{
    TempDir dir;
    const std::string bytes(40'000, 'm');
    write_file(dir.path() / "mix.wav", bytes);
    const auto file = open_media_file(dir.path() / "mix.wav").value();
#ifdef _WIN32
    // Held for readers only, the file cannot be shrunk while the server has it.
    std::error_code refused;
    fs::resize_file(dir.path() / "mix.wav", 10'000, refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(fs::file_size(dir.path() / "mix.wav"), 40'000u);
    return;
#endif
    fs::resize_file(dir.path() / "mix.wav", 10'000);
    ServerOptions options;
    options.limits.head_time = std::chrono::minutes(10); // a kept connection would wait this long
    RunningServer server(editor_model(dir.path()), {}, file, options);
    for (const std::string range : {"", "Range: bytes=5000-\r\n"}) {
        SCOPED_TRACE(range);
        Client client(server.port);
        client.send(server.get("/media/audio", range));
        const auto answer = client.read();
        EXPECT_EQ(answer.status, range.empty() ? 200u : 206u);
        // What the file still holds, and no more.
        EXPECT_EQ(answer.body.size(), range.empty() ? 10'000u : 5000u);
        EXPECT_TRUE(client.closed_by_peer(std::chrono::seconds(60)));
    }
}

TEST(Media, TypesByExtension)
{
    TempDir dir;
    for (const auto& [name, mime] : std::vector<std::pair<std::string, std::string>>{
             {"a.MP4", "video/mp4"}, {"b.Wav", "audio/wav"}, {"c.jpeg", "image/jpeg"}, {"d.mov", "video/quicktime"},
             {"e.webm", "video/webm"}, {"f.jpg", "image/jpeg"}}) {
        write_file(dir.path() / name, "x");
        EXPECT_EQ(open_media_file(dir.path() / name).value()->mime_type, mime);
    }
    // Refused by name alone: the file is never looked at.
    for (const char* name : {"a.txt", "b.gif", "noext", ".png"}) {
        auto refused = open_media_file(dir.path() / name);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().to_string(), "対応していない拡張子のメディア");
    }
    EXPECT_FALSE(open_media_file(dir.path() / "missing.png"));
}

} // namespace
} // namespace qrn::testing
