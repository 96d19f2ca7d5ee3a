/*
 * Names error kinds, maps system error codes to kinds by their error conditions, and renders an
 * Error's message chain outermost first.
 */
#include "qrn-base/error.hpp"

#include "platform/io_result.hpp"
#include "platform/read_file.hpp"

namespace qrn {

std::string_view name_of(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Invalid: return "Invalid";
    case ErrorKind::Io: return "Io";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::Truncated: return "Truncated";
    case ErrorKind::Format: return "Format";
    case ErrorKind::Timeout: return "Timeout";
    case ErrorKind::Refused: return "Refused";
    case ErrorKind::External: return "External";
    case ErrorKind::Cancelled: return "Cancelled";
    case ErrorKind::Internal: return "Internal";
    }
    // Reached only for a value outside the enumerators, which is then named like Invalid.
    return "Invalid";
}

Error Error::from_io(const std::error_code& code)
{
    ErrorKind kind = ErrorKind::Io;
    // The comparisons go through std::errc and the platform's error conditions. The first match
    // decides the kind, and an unmatched code stays Io.
    if (code == std::errc::no_such_file_or_directory) kind = ErrorKind::NotFound;
    else if (code == std::errc::timed_out) kind = ErrorKind::Timeout;
    else if (code == std::errc::connection_refused) kind = ErrorKind::Refused;
    else if (code == std::errc::not_enough_memory) kind = ErrorKind::Internal;
    else if (code == platform::PlatformErrc::not_utf8) kind = ErrorKind::Format;
    else if (code == platform::PlatformErrc::is_link || code == platform::PlatformErrc::not_regular ||
             code == platform::PlatformErrc::too_large || code == platform::PlatformErrc::has_other_names)
        kind = ErrorKind::Invalid;
    // The text always comes from os_error_text; only the kind varies.
    return Error(kind, os_error_text(code));
}

const std::string& Error::root() const
{
    // A default-constructed Error has an empty chain; the static empty string gives it something
    // to return by reference.
    static const std::string empty;
    return chain_.empty() ? empty : chain_.back();
}

std::string Error::to_string() const
{
    std::string out;
    for (const auto& message : chain_) {
        // The separator goes only between messages, so the chain "a", "b" prints "a: b".
        if (!out.empty()) out += ": ";
        out += message;
    }
    return out;
}

} // namespace qrn
