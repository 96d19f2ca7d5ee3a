#include "platform/digest.hpp"

#include <openssl/evp.h>

namespace qrn::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

void Sha256::StateFree::operator()(State* state) const
{
    EVP_MD_CTX_free(state->context);
    delete state;
}

IoResult<Sha256> Sha256::create()
{
    std::unique_ptr<State, StateFree> state(new State{EVP_MD_CTX_new()});
    if (state->context == nullptr || EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    return Sha256(std::move(state));
}

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

Sha256::Digest Sha256::finish()
{
    Digest digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    return digest;
}

} // namespace qrn::platform
