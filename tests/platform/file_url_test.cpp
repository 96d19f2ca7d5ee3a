#include "platform/file_url.hpp"

#include <gtest/gtest.h>

namespace qrn::platform {
namespace {

// Folder names that a URL would otherwise read as its fragment ("#"), an
// escape ("%41" is "A"), its query ("?") or the end of the address (a space).
TEST(FileUrl, EveryByteButTheUnreservedTheSeparatorsAndADrivesColonIsEscaped)
{
    struct Case {
        const char* text;
        const char* url;
    };
    const Case cases[] = {
        {"C:/Users/a#b/AppData/Local/Temp/page.html", "file:///C:/Users/a%23b/AppData/Local/Temp/page.html"},
        {"C:/Users/100%41/x.html", "file:///C:/Users/100%2541/x.html"},
        {"C:/Program Files/x.html", "file:///C:/Program%20Files/x.html"},
        {"C:/Users/太郎/x.html", "file:///C:/Users/%E5%A4%AA%E9%83%8E/x.html"},
        {"/home/a#b %41 日本/x.html", "file:///home/a%23b%20%2541%20%E6%97%A5%E6%9C%AC/x.html"},
        {"//server/share/a b/x.html", "file://server/share/a%20b/x.html"},
        {"/A-z_0.9~/?&'+=;,!$()*@[]", "file:///A-z_0.9~/%3F%26%27%2B%3D%3B%2C%21%24%28%29%2A%40%5B%5D"},
        // Only a drive's colon stays; a backslash is no separator here.
        {"c:/a:b", "file:///c:/a%3Ab"},
        {"1:/x", "file:///1%3A/x"},
        {"/a\\b", "file:///a%5Cb"},
        {"\x01\x7f\xff", "file:///%01%7F%FF"},
        {"", "file:///"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_url_of_text(c.text), c.url) << c.text;
    EXPECT_EQ(escape_url_path("C:/a b"), "C:/a%20b");
    EXPECT_EQ(escape_url_path("/C:/x"), "/C%3A/x");
    // Kept, characters beyond ASCII stay whole; every ASCII byte is escaped as before.
    EXPECT_EQ(file_url_of_text("C:/Users/a#b %41/太郎/x.html", NonAscii::kept),
              "file:///C:/Users/a%23b%20%2541/太郎/x.html");
    EXPECT_EQ(escape_url_path("\x7f\xc3\xa9", NonAscii::kept), "%7F\xc3\xa9");
}

} // namespace
} // namespace qrn::platform
