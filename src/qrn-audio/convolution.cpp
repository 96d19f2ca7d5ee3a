#include "qrn-audio/convolution.hpp"

#include <algorithm>
#include <bit>

#include "qrn-audio/fft_plan.hpp"
#include "qrn-base/reuse_pool.hpp"

namespace qrn {

namespace {

// A single FFT up to this size; beyond it, blocks of a size chosen from the
// response's length keep the transforms in cache.
constexpr std::size_t kOneShotMax = std::size_t{1} << 16;
constexpr std::size_t kMinSize = 16;
constexpr std::size_t kMinBlockedSize = std::size_t{1} << 15;

std::size_t power_of_two_at_least(std::size_t n) { return std::bit_ceil(std::max<std::size_t>(n, 1)); }

struct PlanPair {
    FftrPlan forward;
    FftrPlan inverse;
};

// Making a plan costs about as much as several transforms, and lines meet
// few sizes: plans are kept for reuse. A plan holds scratch space, so each
// serves one convolver at a time.
using PlanPool = ReusePool<std::size_t, PlanPair>;

PlanPool::Lease plans_for(std::size_t size)
{
    static PlanPool pool;
    return pool.take(size, [size] {
        return std::make_unique<PlanPair>(PlanPair{make_fftr_plan(size, false), make_fftr_plan(size, true)});
    });
}

} // namespace

struct FftConvolver::Plans {
    PlanPool::Lease pair;
    std::vector<kiss_fft_cpx> response; // spectrum of the response, scaled by 1 / size
    std::vector<kiss_fft_cpx> spectrum;
};

FftConvolver::FftConvolver(std::span<const float> response, std::size_t signal_length)
    : response_length_(response.size())
{
    const std::size_t r = std::max<std::size_t>(response.size(), 1);
    const std::size_t whole = power_of_two_at_least(signal_length + r - 1);
    if (whole <= kOneShotMax) {
        size_ = std::max(whole, kMinSize);
    } else {
        size_ = std::clamp(power_of_two_at_least(4 * r), kMinBlockedSize, whole);
    }
    block_ = size_ - r + 1;

    plans_ = std::make_unique<Plans>(Plans{plans_for(size_), {}, {}});
    plans_->response.resize(size_ / 2 + 1);
    plans_->spectrum.resize(size_ / 2 + 1);
    time_.assign(size_, 0.0f);
    carry_.assign(r - 1, 0.0f);

    std::copy(response.begin(), response.end(), time_.begin());
    kiss_fftr(plans_->pair->forward.get(), time_.data(), plans_->response.data());
    const float scale = 1.0f / static_cast<float>(size_);
    for (kiss_fft_cpx& c : plans_->response) {
        c.r *= scale;
        c.i *= scale;
    }
}

FftConvolver::~FftConvolver() = default;

void FftConvolver::process(std::span<const float> in, std::span<float> out)
{
    const std::size_t n = std::min(in.size(), block_);
    if (response_length_ == 0) {
        std::fill_n(out.begin(), n, 0.0f);
        return;
    }
    std::copy_n(in.begin(), n, time_.begin());
    std::fill(time_.begin() + static_cast<std::ptrdiff_t>(n), time_.end(), 0.0f);
    kiss_fftr(plans_->pair->forward.get(), time_.data(), plans_->spectrum.data());
    const std::size_t bins = plans_->spectrum.size();
    kiss_fft_cpx* s = plans_->spectrum.data();
    const kiss_fft_cpx* h = plans_->response.data();
    for (std::size_t k = 0; k < bins; ++k) {
        const float re = s[k].r * h[k].r - s[k].i * h[k].i;
        const float im = s[k].r * h[k].i + s[k].i * h[k].r;
        s[k].r = re;
        s[k].i = im;
    }
    kiss_fftri(plans_->pair->inverse.get(), s, time_.data());

    const std::size_t tail = carry_.size();
    for (std::size_t j = 0; j < n; ++j) out[j] = time_[j] + (j < tail ? carry_[j] : 0.0f);
    // The carry moves on by n samples and takes this block's tail.
    for (std::size_t j = 0; j < tail; ++j) carry_[j] = (n + j < tail ? carry_[n + j] : 0.0f) + time_[n + j];
}

} // namespace qrn
