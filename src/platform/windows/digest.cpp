#include "platform/digest.hpp"

#include <algorithm>

#include <windows.h>

#include <bcrypt.h>

#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    NTSTATUS status = 0;
};

// The algorithm is opened once for the process and kept.
const Algorithm& sha256_algorithm()
{
    static const Algorithm algorithm = [] {
        Algorithm opened;
        opened.status = ::BCryptOpenAlgorithmProvider(&opened.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        return opened;
    }();
    return algorithm;
}

} // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
};

void Sha256::StateFree::operator()(State* state) const
{
    if (state->hash != nullptr) ::BCryptDestroyHash(state->hash);
    delete state;
}

IoResult<Sha256> Sha256::create()
{
    std::unique_ptr<State, StateFree> state(new State{});
    const Algorithm& algorithm = sha256_algorithm();
    if (algorithm.status != 0) return std::unexpected(windows::error_of_status(algorithm.status));
    const NTSTATUS status = ::BCryptCreateHash(algorithm.handle, &state->hash, nullptr, 0, nullptr, 0, 0);
    if (status != 0) return std::unexpected(windows::error_of_status(status));
    return Sha256(std::move(state));
}

void Sha256::update(std::string_view bytes)
{
    // BCrypt takes at most 4 GiB at a time.
    while (!bytes.empty()) {
        const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1U << 30));
        ::BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
        bytes.remove_prefix(n);
    }
}

Sha256::Digest Sha256::finish()
{
    Digest digest{};
    ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

} // namespace qrn::platform
