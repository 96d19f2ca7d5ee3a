#pragma once
// Linear convolution of a long signal with a fixed response by real FFTs
// (f32), fed block by block so that memory stays bounded however long the
// signal is: overlap-add with the response's spectrum made once.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace qrn {

class FftConvolver {
public:
    // `signal_length` only guides the block size; any amount may be fed.
    FftConvolver(std::span<const float> response, std::size_t signal_length);
    ~FftConvolver();
    FftConvolver(const FftConvolver&) = delete;
    FftConvolver& operator=(const FftConvolver&) = delete;

    // The most samples one call of `process` takes.
    std::size_t block() const { return block_; }
    std::size_t fft_size() const { return size_; }

    // Takes the next `in.size()` (at most `block()`) input samples and writes
    // the same number of output samples: output i is the sum over k of
    // input(i − k) × response(k), counted from the first sample fed.
    void process(std::span<const float> in, std::span<float> out);

private:
    struct Plans;
    std::size_t size_ = 0;
    std::size_t block_ = 0;
    std::size_t response_length_ = 0;
    std::unique_ptr<Plans> plans_;
    std::vector<float> time_;
    std::vector<float> carry_; // tails of earlier blocks, response_length − 1 long
};

} // namespace qrn
