/*
 * Tests error values and their context chains. with_context wraps a failed Result in more context
 * and leaves a successful one untouched, while the error keeps its innermost message as root and
 * the kind it started with. to_string joins the chain outermost first with ": ". from_io turns a
 * std::error_code into an error whose kind depends on the code and whose text is the system
 * message; " (os error N)" is appended for standard codes but not for the platform's own codes.
 */
#include "qrn-base/error.hpp"

#include <gtest/gtest.h>

#include "platform/io_result.hpp"

namespace qrn {
namespace {

Result<int> inner() { return fail(ErrorKind::NotFound, "ファイルが見つかりません"); }

TEST(Error, ChainKeepsInnermostLastAndTheKindThroughContext)
{
    // The chain holds the root message and two contexts, three entries in all, and prints as
    // "build: 読み込み: " followed by the root.
    const auto r = with_context(with_context(inner(), "読み込み"), "build");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(r.error().chain().size(), 3u);
    EXPECT_EQ(r.error().root(), "ファイルが見つかりません");
    EXPECT_EQ(r.error().to_string(), "build: 読み込み: ファイルが見つかりません");
    EXPECT_EQ(with_context(Result<int>(4), "x").value(), 4);

    const Error moved = Error(ErrorKind::Timeout, "応答がありません").context("エンジン");
    EXPECT_EQ(moved.kind(), ErrorKind::Timeout);
    EXPECT_EQ(moved.to_string(), "エンジン: 応答がありません");
    // An Error made from text alone is of kind Invalid.
    EXPECT_EQ(Error("x").kind(), ErrorKind::Invalid);
}

TEST(Error, SystemErrorsKeepTheirTextAndTellTheirKind)
{
    const struct {
        std::errc code;
        ErrorKind kind;
    } cases[] = {
        {std::errc::no_such_file_or_directory, ErrorKind::NotFound},
        {std::errc::timed_out, ErrorKind::Timeout},
        {std::errc::connection_refused, ErrorKind::Refused},
        {std::errc::permission_denied, ErrorKind::Io},
    };
    for (const auto& c : cases) {
        const std::error_code code = std::make_error_code(c.code);
        const Error error = Error::from_io(code);
        EXPECT_EQ(error.kind(), c.kind) << name_of(c.kind);
        // The text is the system message followed by the numeric code, so for example
        // permission_denied keeps its own message although its kind is only Io.
        EXPECT_EQ(error.to_string(), code.message() + " (os error " + std::to_string(code.value()) + ")");
    }
}

TEST(Error, ThePlatformsOwnRefusalsKeepTheirWords)
{
    using platform::PlatformErrc;
    const struct {
        PlatformErrc code;
        ErrorKind kind;
    } cases[] = {
        {PlatformErrc::not_utf8, ErrorKind::Format},
        {PlatformErrc::is_link, ErrorKind::Invalid},
        {PlatformErrc::not_regular, ErrorKind::Invalid},
        {PlatformErrc::too_large, ErrorKind::Invalid},
    };
    for (const auto& c : cases) {
        const std::error_code code = platform::make_error_code(c.code);
        const Error error = Error::from_io(code).context("設定ファイルを読めません");
        EXPECT_EQ(error.kind(), c.kind) << code.message();
        // Platform codes get no "(os error N)" suffix; only the added context precedes their
        // message.
        EXPECT_EQ(error.to_string(), "設定ファイルを読めません: " + code.message());
    }
}

} // namespace
} // namespace qrn
