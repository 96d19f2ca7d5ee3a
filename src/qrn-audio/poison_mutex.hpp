#pragma once
// A mutex around a value that becomes unusable for good once a holder has
// left it by an exception (an allocation failure half-way through an
// update), so that nobody reads a value that may be half-changed.

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace qrn {

template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&& other) noexcept
            : lock_(std::move(other.lock_)), owner_(std::exchange(other.owner_, nullptr)),
              exceptions_(other.exceptions_)
        {
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner)
            : lock_(owner.mutex_), owner_(&owner), exceptions_(std::uncaught_exceptions())
        {
        }

        std::unique_lock<std::mutex> lock_;
        PoisonMutex* owner_;
        int exceptions_;
    };

    // The locked value, or nothing when the mutex is poisoned.
    std::optional<Guard> lock()
    {
        Guard guard(*this);
        if (poisoned_) return std::nullopt;
        return std::optional<Guard>(std::move(guard));
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

} // namespace qrn
