#pragma once
// SHA-256 by the system's own service: BCrypt on Windows, libcrypto on POSIX.

#include <array>
#include <memory>
#include <string_view>

#include "platform/io_result.hpp"

namespace qrn::platform {

class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    // not_enough_memory when the system cannot set one up.
    static IoResult<Sha256> create();

    void update(std::string_view bytes);
    // The digest of everything given; the value is used up.
    Digest finish();

    // The system's hashing state, freed by its own call.
    struct State;
    struct StateFree {
        void operator()(State* state) const;
    };

private:
    explicit Sha256(std::unique_ptr<State, StateFree> state) : state_(std::move(state)) {}
    std::unique_ptr<State, StateFree> state_;
};

} // namespace qrn::platform
