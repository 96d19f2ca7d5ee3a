#pragma once
// Objects that cost much to make and may serve one user at a time (scratch
// space, iterators), kept for reuse under a key: a lease takes one out, or
// makes one, and gives it back when it ends.
//
// In place of thread_local caches: with the Windows toolchain a thread's
// storage is freed before the destructors of its thread_local objects run.

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qrn {

template <class Key, class T>
class ReusePool {
public:
    class Lease {
    public:
        Lease(ReusePool& pool, Key key, std::unique_ptr<T> object)
            : pool_(&pool), key_(std::move(key)), object_(std::move(object))
        {
        }
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease()
        {
            if (object_) pool_->give_back(std::move(key_), std::move(object_));
        }

        // Null when the maker made none.
        T* get() const { return object_.get(); }
        T* operator->() const { return object_.get(); }

    private:
        ReusePool* pool_;
        Key key_;
        std::unique_ptr<T> object_;
    };

    // An idle object of the key, or a new one from `make` (which gives a
    // std::unique_ptr<T>, possibly null).
    template <class Make>
    Lease take(const Key& key, Make&& make)
    {
        {
            std::lock_guard lock(mutex_);
            if (auto found = idle_.find(key); found != idle_.end() && !found->second.empty()) {
                std::unique_ptr<T> object = std::move(found->second.back());
                found->second.pop_back();
                return Lease(*this, key, std::move(object));
            }
        }
        return Lease(*this, key, std::forward<Make>(make)());
    }

private:
    void give_back(Key key, std::unique_ptr<T> object)
    {
        std::lock_guard lock(mutex_);
        idle_[std::move(key)].push_back(std::move(object));
    }

    std::mutex mutex_;
    std::map<Key, std::vector<std::unique_ptr<T>>> idle_;
};

} // namespace qrn
