#pragma once
// The failure of every editor API operation, as the answer it becomes.

#include <string>
#include <vector>

namespace qrn {

struct ApiError {
    enum class Kind { BadRequest, NotFound, Invalid, Internal };
    Kind kind = Kind::Internal;
    std::string message;               // BadRequest, Internal
    std::vector<std::string> messages; // Invalid

    static ApiError bad_request(std::string text) { return {Kind::BadRequest, std::move(text), {}}; }
    static ApiError not_found() { return {Kind::NotFound, {}, {}}; }
    static ApiError invalid(std::vector<std::string> texts) { return {Kind::Invalid, {}, std::move(texts)}; }
    static ApiError internal(std::string text) { return {Kind::Internal, std::move(text), {}}; }
};

} // namespace qrn
