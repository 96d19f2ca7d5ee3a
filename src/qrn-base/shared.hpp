#pragma once
// Immutable values shared by every copy of their handle: a copy costs a
// counter, not the value, and a handle is one pointer wide. `Shared<T>` is
// empty or holds a value and reads like an optional; `SharedValue<T>` always
// reads as a value (a default T until one is given). Handles compare by the
// values they hold.

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace qrn {

template <class T>
class Shared {
public:
    Shared() noexcept = default;
    Shared(std::nullopt_t) noexcept {}
    Shared(T value) : block_(new Block{{1}, std::move(value)}) {}
    Shared(const std::optional<T>& value) : block_(value ? new Block{{1}, *value} : nullptr) {}
    Shared(const Shared& other) noexcept : block_(other.block_) { retain(); }
    Shared(Shared&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Shared& operator=(Shared other) noexcept
    {
        std::swap(block_, other.block_);
        return *this;
    }
    ~Shared() { release(); }

    bool has_value() const noexcept { return block_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const noexcept { return block_->value; }
    const T* operator->() const noexcept { return &block_->value; }
    const T& value() const
    {
        if (!block_) throw std::bad_optional_access();
        return block_->value;
    }
    // Both hold the very same stored value (or both none).
    bool shares_with(const Shared& other) const noexcept { return block_ == other.block_; }

    friend bool operator==(const Shared& a, const Shared& b)
    {
        if (a.block_ == b.block_) return true;
        return a.block_ && b.block_ && a.block_->value == b.block_->value;
    }
    friend bool operator==(const Shared& a, const T& b) { return a.block_ && a.block_->value == b; }
    friend bool operator==(const Shared& a, std::nullopt_t) noexcept { return !a.block_; }

private:
    struct Block {
        std::atomic<std::size_t> references;
        const T value;
    };

    void retain() noexcept
    {
        if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept
    {
        if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    }

    Block* block_ = nullptr;
};

template <class T>
class SharedValue {
public:
    SharedValue() noexcept = default;
    SharedValue(T value) : shared_(std::move(value)) {}

    const T& get() const noexcept { return shared_ ? *shared_ : fallback(); }
    operator const T&() const noexcept { return get(); }
    const T& operator*() const noexcept { return get(); }
    const T* operator->() const noexcept { return &get(); }
    bool shares_with(const SharedValue& other) const noexcept { return shared_.shares_with(other.shared_); }

    friend bool operator==(const SharedValue& a, const SharedValue& b) { return a.get() == b.get(); }
    friend bool operator==(const SharedValue& a, const T& b) { return a.get() == b; }

private:
    static const T& fallback() noexcept
    {
        static const T empty{};
        return empty;
    }

    Shared<T> shared_;
};

// Hands out values through the last few handles it made: a value equal to
// one of them gets that handle, so that runs of equal values share one.
template <class T>
class RecentShared {
public:
    Shared<T> share(T value)
    {
        for (const Shared<T>& kept : kept_)
            if (kept && *kept == value) return kept;
        Shared<T> made(std::move(value));
        kept_[next_] = made;
        next_ = (next_ + 1) % kept_.size();
        return made;
    }

private:
    std::array<Shared<T>, 8> kept_{};
    std::size_t next_ = 0;
};

} // namespace qrn
