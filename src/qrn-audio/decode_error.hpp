#pragma once
// Failures of the audio file decoders, sorted by what the caller must tell
// apart: a file that could not be read, one that ends too early, and one
// whose content is wrong.

#include <expected>
#include <string>

namespace qrn {

struct DecodeError {
    enum class Kind {
        Io,        // the system failed to read (permission, device error)
        Truncated, // the file ends before the data it announces
        Invalid,   // the content is not an acceptable stream
    };
    Kind kind = Kind::Invalid;
    std::string message;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

inline std::unexpected<DecodeError> decode_fail(DecodeError::Kind kind, std::string message)
{
    return std::unexpected<DecodeError>(DecodeError{kind, std::move(message)});
}

} // namespace qrn
