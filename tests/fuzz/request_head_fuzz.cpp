// Arbitrary bytes as the head of a request to the editor: the parser never
// crashes or reads past its input, and what it accepts goes through the
// request guard's readers without fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qrn-bubbles/http_server.hpp"
#include "qrn-bubbles/media.hpp"
#include "qrn-bubbles/responses.hpp"
#include "qrn-bubbles/security.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string buffer(reinterpret_cast<const char*>(data), size);
    qrn::RequestHead head;
    const auto parsed = qrn::parse_request_head(buffer, head);
    if (parsed != qrn::HeadParse::complete) {
        if (buffer.size() != size) __builtin_trap(); // nothing is taken off an unfinished head
        return 0;
    }
    if (buffer.size() > size || head.method.empty()) __builtin_trap();
    if (head.chunked == head.content_length.has_value()) __builtin_trap();
    const std::string_view target = head.target;
    const std::size_t mark = target.find('?');
    const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    (void)qrn::query_param(query, "token");
    (void)qrn::query_param(query, "n");
    (void)qrn::check_host(qrn::single_header_value(head.headers, "Host"), 8080);
    (void)qrn::check_origin(qrn::single_header_value(head.headers, "Origin"), 8080);
    (void)qrn::is_json_content_type(qrn::single_header_value(head.headers, "Content-Type"));
    std::optional<std::string> cookie;
    for (const auto& value : qrn::header_values(head.headers, "Cookie")) cookie = cookie ? *cookie + "; " + value : value;
    (void)qrn::check_session_cookie(cookie, 8080, std::string(64, 'a'));
    const auto range = qrn::single_header_value(head.headers, "Range");
    for (std::uint64_t file_size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, UINT64_MAX}) {
        const auto outcome = qrn::parse_range(range, file_size);
        if (const auto* part = std::get_if<qrn::ByteRange>(&outcome))
            if (part->first > part->last || part->last >= file_size) __builtin_trap();
    }
    return 0;
}
