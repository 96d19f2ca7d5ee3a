#pragma once
// A kissfft plan for real transforms that frees itself. Making one fails
// only for want of memory, which it reports as std::bad_alloc.

#include <cstddef>
#include <memory>
#include <new>

#include <kiss_fftr.h>

namespace qrn {

struct FftrDeleter {
    void operator()(kiss_fftr_state* cfg) const { kiss_fftr_free(cfg); }
};
using FftrPlan = std::unique_ptr<kiss_fftr_state, FftrDeleter>;

inline FftrPlan make_fftr_plan(std::size_t size, bool inverse)
{
    kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(size), inverse ? 1 : 0, nullptr, nullptr);
    if (cfg == nullptr) throw std::bad_alloc();
    return FftrPlan(cfg);
}

} // namespace qrn
