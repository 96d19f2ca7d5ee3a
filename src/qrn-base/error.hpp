#pragma once
// The error value every operation returns: what kind of failure it was, and
// a chain of messages, outermost first and innermost last, printed whole
// when reported. Callers that need to tell failures apart (a time-out from a
// refused connection, a missing file from a broken one) look at the kind;
// callers that only report print the chain.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qrn {

enum class ErrorKind : std::uint8_t {
    Invalid,   // the input or a setting is not acceptable
    Io,        // the system failed to read, write or open
    NotFound,  // a file, folder or program that is not there
    Truncated, // a file ends before the data it announces
    Format,    // a file's content is not an acceptable stream
    Timeout,   // a wait ran past its time limit
    Refused,   // a peer refused the connection or the request
    External,  // another program failed: its exit status or signal
    Cancelled, // the user or the run stopped the work
    Internal,  // our own work failed (memory, an encoder)
};

std::string_view name_of(ErrorKind kind);

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : Error(ErrorKind::Invalid, std::move(message)) {}
    Error(ErrorKind kind, std::string message) : kind_(kind) { chain_.push_back(std::move(message)); }

    // A system error in the words users see ("… (os error N)"); its kind is
    // NotFound, Timeout or Refused where the code says so, else Io. The
    // platform layer's own refusals keep their text: a file that is not UTF-8
    // is Format; a link, a non-regular file or one too large Invalid.
    static Error from_io(const std::error_code& code);

    ErrorKind kind() const { return kind_; }

    // Adds an outer context message in front of the chain.
    Error& context(std::string outer) &
    {
        chain_.insert(chain_.begin(), std::move(outer));
        return *this;
    }
    Error&& context(std::string outer) &&
    {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }

    const std::vector<std::string>& chain() const { return chain_; }
    // The innermost message: what went wrong at the bottom.
    const std::string& root() const;
    // The whole chain, outermost first, joined by ": ".
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    ErrorKind kind_ = ErrorKind::Invalid;
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message)
{
    return std::unexpected<Error>(Error(kind, std::move(message)));
}

inline std::unexpected<Error> fail(Error error)
{
    return std::unexpected<Error>(std::move(error));
}

// Wraps a failed result's error in an outer context message.
template <class T>
Result<T> with_context(Result<T> result, std::string outer)
{
    if (!result) result.error().context(std::move(outer));
    return result;
}

} // namespace qrn
