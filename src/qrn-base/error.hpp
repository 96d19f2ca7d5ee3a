#pragma once
// The error value every operation returns: a chain of messages, outermost
// first and innermost last, printed whole when reported.

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace qrn {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Adds an outer context message in front of the chain.
    Error& context(std::string outer)
    {
        chain_.insert(chain_.begin(), std::move(outer));
        return *this;
    }

    const std::vector<std::string>& chain() const { return chain_; }
    // The innermost message: what went wrong at the bottom.
    const std::string& root() const;
    // The whole chain, outermost first, joined by ": ".
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected<Error>(Error(std::move(message)));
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
