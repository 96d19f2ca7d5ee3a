/*
 * Builds and applies the late reverberation and its loudness compensation. late_reverb_ir makes a
 * two-channel noise response for each rounded reverberation time and pre-delay, seeded from that
 * time, and keeps it in IrCache. convolve_reverb fetches the response and mixes it into frames
 * block by block. reverb_loudness_compensation sends the fixed pink calibration signal, low-passed
 * for the key's distance, through that same path and returns the gain that restores its loudness.
 * CompensationCache runs that measurement once per key.
 */
#include "qrn-audio/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "qrn-audio/biquad.hpp"
#include "qrn-audio/convolution.hpp"
#include "qrn-audio/loudness.hpp"
#include "qrn-audio/random.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/saturating.hpp"

namespace qrn {

namespace {

constexpr const char* kIrCachePoisoned = "残響 IR のキャッシュが使えません(別スレッドの処理が異常終了しました)";
constexpr const char* kCompensationCachePoisoned = "残響の音量補償のキャッシュが使えません";

constexpr double kIrLowpassHz = 1800.0;
constexpr double kDecayPerRt = 6.91; // ln(1000): 60 dB over the reverberation time
constexpr float kWetLevel = 0.18f;

// One channel of a response: n low-passed, enveloped deviates after the
// pre-delay, scaled to unit energy.
std::vector<float> reverb_channel(Xoshiro256pp& rng, double q, double fs, std::uint64_t n, std::uint64_t pre_delay)
{
    // The vector holds pre_delay zeros followed by n decay samples.
    std::vector<float> out(pre_delay + n, 0.0f);
    Biquad lowpass(rbj_lowpass(kIrLowpassHz, fs));
    for (std::uint64_t i = 0; i < n; ++i) {
        // At i / fs = q seconds the envelope is e^-6.91, about 0.001. When q is 0, n is 0 and the
        // loop does not run.
        const double envelope = std::exp(-kDecayPerRt * (static_cast<double>(i) / fs) / q);
        out[pre_delay + i] = static_cast<float>(lowpass.step(standard_normal(rng)) * envelope);
    }
    // Each channel is scaled to unit total energy, so the wet level depends only on wet and
    // kWetLevel, not on q. An all-zero channel is left unscaled.
    double energy = 0.0;
    for (float x : out) energy += static_cast<double>(x) * static_cast<double>(x);
    if (energy > 0.0) {
        const auto scale = static_cast<float>(1.0 / std::sqrt(energy));
        for (float& x : out) x *= scale;
    }
    return out;
}

ReverbIr make_reverb_ir(double q, std::uint64_t pre_delay, std::uint32_t sample_rate)
{
    const auto fs = static_cast<double>(sample_rate);
    // Example: q = 1.5 s at 48000 Hz gives 72000 decay samples per channel.
    const auto n = saturate_cast<std::uint64_t>(q * fs);
    // The seed depends only on q, so one rounded time gives the same noise for every pre-delay and
    // every run. Left and right take consecutive draws from one generator, so they differ.
    Xoshiro256pp rng(reverb_seed(q));
    ReverbIr ir;
    ir.left = reverb_channel(rng, q, fs, n, pre_delay);
    ir.right = reverb_channel(rng, q, fs, n, pre_delay);
    return ir;
}

// Convolves one channel of the frames with `response` and mixes it in,
// block by block: the dry samples of a block are read before it is written.
void mix_reverb_channel(std::span<StereoFrame> frames, float StereoFrame::*channel, std::span<const float> response,
                        float wet)
{
    FftConvolver convolver(response, frames.size());
    const std::size_t block = convolver.block();
    // The loop steps by the convolver's block length, so the buffers need only min(block, frame
    // count) entries.
    std::vector<float> dry(std::min(block, frames.size()));
    std::vector<float> wet_part(dry.size());
    const float dry_gain = 1.0f - wet;
    const float wet_gain = wet * kWetLevel;
    for (std::size_t start = 0; start < frames.size(); start += block) {
        const std::size_t n = std::min(block, frames.size() - start);
        // The dry samples are copied out first because the same frames are overwritten below.
        for (std::size_t j = 0; j < n; ++j) dry[j] = frames[start + j].*channel;
        convolver.process(std::span(dry).first(n), std::span(wet_part).first(n));
        // Example: wet 0.5 gives dry weight 0.5 and wet weight 0.5 × 0.18 = 0.09.
        for (std::size_t j = 0; j < n; ++j) frames[start + j].*channel = dry[j] * dry_gain + wet_part[j] * wet_gain;
    }
}

} // namespace

std::uint64_t reverb_seed(double q) { return saturate_cast<std::uint64_t>(10000.0 * q); }

std::size_t IrCache::size()
{
    auto responses = responses_.lock();
    return responses ? (*responses)->size() : 0;
}

Result<std::shared_ptr<const ReverbIr>> late_reverb_ir(IrCache& cache, double rt60, std::uint64_t pre_delay)
{
    // Rounding makes nearby times share one response and one seed: 1.23456 s and 1.23464 s both
    // become 1.2346 s.
    const double q = round_to(rt60, 10000.0);
    const double fs = cache.sample_rate();
    // The checks use the rounded value and bound both the decay length q × fs and the pre-delay by
    // MAX_TRACK_SAMPLES. NaN fails the isfinite test.
    if (!std::isfinite(q) || q < 0.0 || q * fs > static_cast<double>(MAX_TRACK_SAMPLES) || pre_delay > MAX_TRACK_SAMPLES)
        return fail(fmt::format("残響の長さが範囲外です(rt60={})", format_number(q)));
    const IrCache::Key key{q, pre_delay};
    {
        auto responses = cache.responses_.lock();
        if (!responses) return fail(kIrCachePoisoned);
        if (const auto it = (*responses)->find(key); it != (*responses)->end()) return it->second;
    }
    // Made without the lock: a second thread missing the same key makes it
    // too, and the first to store wins.
    auto made = std::make_shared<const ReverbIr>(make_reverb_ir(q, pre_delay, cache.sample_rate()));
    auto responses = cache.responses_.lock();
    if (!responses) return fail(kIrCachePoisoned);
    // try_emplace keeps an entry another thread stored first and returns it, dropping this
    // thread's copy, so every caller gets the same response for a key.
    return (*responses)->try_emplace(key, std::move(made)).first->second;
}

Result<void> convolve_reverb(IrCache& cache, std::span<StereoFrame> frames, double rt60, std::uint64_t pre_delay,
                             float wet)
{
    if (!std::isfinite(wet) || wet < 0.0f || wet > static_cast<float>(MAX_REVERB_WET))
        return fail(fmt::format("残響の混合比が範囲外です: {}", format_number(wet)));
    // The range check runs first, so a bad wet fails even with no frames. Wet 0 returns before any
    // response is built.
    if (frames.empty() || wet == 0.0f) return {};
    const auto ir = late_reverb_ir(cache, rt60, pre_delay);
    if (!ir) return fail(ir.error());
    // Each channel is convolved with its own response channel and rewrites only its own member,
    // through the pointer-to-member.
    mix_reverb_channel(frames, &StereoFrame::left, (*ir)->left, wet);
    mix_reverb_channel(frames, &StereoFrame::right, (*ir)->right, wet);
    return {};
}

Result<float> reverb_loudness_compensation(IrCache& ir_cache, double air_absorption_coeff,
                                           const CompensationKey& key)
{
    // Fetching the response here reports a range error before the calibration work. The result is
    // discarded, and convolve_reverb later takes it from the cache.
    if (const auto ir = late_reverb_ir(ir_cache, key.q, key.pre_delay); !ir) return fail(ir.error());
    // distance_halves counts half metres: 7 gives 3.5 m.
    const double distance = key.distance_halves * 0.5;
    const std::uint32_t rate = ir_cache.sample_rate();
    const std::vector<float> signal =
        air_absorption_lowpass(standard_calibration_signal(), distance, rate, air_absorption_coeff);
    // The silent tail is the decay length plus the pre-delay. It lets the reverberation ring out
    // inside the measured frames, because convolve_reverb drops anything past the last frame.
    const std::uint64_t tail = add_saturating(saturate_cast<std::uint64_t>(rate * key.q), key.pre_delay);
    std::vector<StereoFrame> frames = stereo_calibration_frames(signal, tail);

    const auto before = loudness_stereo(frames);
    if (!before) return fail("残響の音量補償: 残響の前のラウドネスを測定できませんでした");
    // Example: wet_hundredths 25 gives 0.25.
    const float wet = static_cast<float>(key.wet_hundredths) / 100.0f;
    if (auto done = convolve_reverb(ir_cache, frames, key.q, key.pre_delay, wet); !done) return fail(done.error());
    const auto after = loudness_stereo(frames);
    if (!after) return fail("残響の音量補償: 残響の後のラウドネスを測定できませんでした");

    // The loudness drop becomes a linear gain: 10^(dB/20). Example: before -23 and after -25 give
    // 10^(2/20) ≈ 1.26.
    const auto gain = static_cast<float>(std::pow(10.0, (*before - *after) / 20.0));
    // The negated comparison is also true for NaN, so it rejects zero, negative and NaN gains and
    // any gain not above 2^-150.
    if (!std::isfinite(gain) || !(static_cast<double>(gain) > 0x1p-150))
        return fail(fmt::format("残響の音量補償ゲインが不正です: {}", format_number(gain)));
    return gain;
}

std::size_t CompensationCache::size()
{
    auto cells = cells_.lock();
    return cells ? (*cells)->size() : 0;
}

Result<float> CompensationCache::get_or_compute(const CompensationKey& key, const Compute& compute)
{
    std::shared_ptr<Cell> cell;
    {
        auto cells = cells_.lock();
        if (!cells) return fail(kCompensationCachePoisoned);
        auto it = (*cells)->find(key);
        if (it == (*cells)->end()) {
            // When the map is full, it is cleared before the new key goes in. Cells already handed
            // out stay alive through their shared pointers, so threads waiting on them still
            // finish.
            if ((*cells)->size() >= COMPENSATION_CACHE_LIMIT) (*cells)->clear();
            it = (*cells)->emplace(key, std::make_shared<Cell>()).first;
        }
        cell = it->second;
    }
    // call_once runs compute for one caller per cell while the others wait, and then all read the
    // stored value. Because this runs outside the map's lock, other keys can proceed meanwhile.
    std::call_once(cell->once, [&] {
        auto gain = compute();
        if (gain)
            cell->value = *gain;
        else
            cell->value = gain.error().to_string();
    });
    if (const float* gain = std::get_if<float>(&cell->value)) return *gain;
    return fail(std::get<std::string>(cell->value));
}

Result<float> cached_compensation_gain(CompensationCache& cache, IrCache& ir_cache, double air_absorption_coeff,
                                       const CompensationKey& key)
{
    return cache.get_or_compute(
        key, [&] { return reverb_loudness_compensation(ir_cache, air_absorption_coeff, key); });
}

double air_absorption_cutoff(double distance, std::uint32_t sample_rate, double coeff)
{
    const auto fs = static_cast<double>(sample_rate);
    // fmin takes the bound when the first value is NaN.
    return std::fmin(0.5 * fs / (1.0 + coeff * distance), 0.5 * fs - 100.0);
}

AirAbsorption::AirAbsorption(double distance, std::uint32_t sample_rate, double coeff) : active_(coeff > 0.0)
{
    // With coeff 0 or less, step passes samples through unchanged.
    if (!active_) return;
    const double rc = 1.0 / (2.0 * std::numbers::pi * air_absorption_cutoff(distance, sample_rate, coeff));
    const double dt = 1.0 / static_cast<double>(sample_rate);
    // a = dt / (RC + dt). Example: at a 12000 Hz cut-off and 48000 Hz, RC ≈ 1.33e-5 s and dt ≈
    // 2.08e-5 s, so a ≈ 0.61.
    a_ = static_cast<float>(dt / (rc + dt));
}

std::vector<float> air_absorption_lowpass(std::span<const float> samples, double distance,
                                          std::uint32_t sample_rate, double coeff)
{
    AirAbsorption air(distance, sample_rate, coeff);
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = air.step(samples[i]);
    return out;
}

std::vector<float> calibration_signal(std::uint64_t seed)
{
    SplitMix64 white(seed);
    // Kellet's pink-noise filter.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    Biquad highpass(CALIBRATION_HIGHPASS);
    Biquad lowpass(CALIBRATION_LOWPASS);
    std::vector<float> out(CALIBRATION_LENGTH);
    for (float& sample : out) {
        const double w = white_unit(white.next());
        b0 = 0.99886 * b0 + 0.0555179 * w;
        b1 = 0.99332 * b1 + 0.0750759 * w;
        b2 = 0.969 * b2 + 0.153852 * w;
        b3 = 0.8665 * b3 + 0.3104856 * w;
        b4 = 0.55 * b4 + 0.5329522 * w;
        b5 = -0.7616 * b5 - 0.016898 * w;
        // b6 is added before it is updated, so it contributes the previous sample's white value.
        const double pink = b1 + b0 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w;
        b6 = 0.115926 * w;
        // The pink noise passes the high-pass first and then the low-pass, both with fixed
        // coefficients.
        sample = static_cast<float>(lowpass.step(highpass.step(pink)));
    }
    // If the loudness cannot be measured, the signal is returned unscaled.
    if (const auto loudness = loudness_mono(out)) {
        // Example: a measured -30 LUFS gives 10^(7/20) ≈ 2.24.
        const auto gain = static_cast<float>(std::pow(10.0, (CALIBRATION_LUFS - *loudness) / 20.0));
        for (float& sample : out) sample *= gain;
    }
    return out;
}

const std::vector<float>& standard_calibration_signal()
{
    // Made on the first call. C++ makes concurrent first callers wait for this one initialisation,
    // so the signal is computed once per run.
    static const std::vector<float> signal = calibration_signal(CALIBRATION_SEED);
    return signal;
}

std::vector<StereoFrame> stereo_calibration_frames(std::span<const float> mono, std::uint64_t silent)
{
    std::vector<StereoFrame> frames;
    frames.reserve(mono.size() + silent);
    for (float x : mono) frames.push_back({x, x});
    // Because the full size was reserved, this resize only appends the silent frames.
    frames.resize(mono.size() + silent, StereoFrame{0.0f, 0.0f});
    return frames;
}

std::vector<float> extract_stereo_channel(std::span<const StereoFrame> frames, int channel)
{
    std::vector<float> out;
    out.reserve(frames.size());
    // Any channel value other than 0 reads the right channel.
    for (const StereoFrame& f : frames) out.push_back(channel == 0 ? f.left : f.right);
    return out;
}

} // namespace qrn
