#include "qrn-base/error.hpp"

namespace qrn {

const std::string& Error::root() const
{
    static const std::string empty;
    return chain_.empty() ? empty : chain_.back();
}

std::string Error::to_string() const
{
    std::string out;
    for (const auto& message : chain_) {
        if (!out.empty()) out += ": ";
        out += message;
    }
    return out;
}

} // namespace qrn
