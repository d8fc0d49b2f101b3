#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quor {

/// A value behind a mutex that is poisoned for good when an exception leaves a scope that
/// holds it: the value may then be half-changed, so nobody gets it again.
template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (m_owner && std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner)
            : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}

        PoisonMutex* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    /// Waits for the lock; nullopt (lock released again) when it is poisoned.
    std::optional<Guard> lock() {
        Guard guard(*this);
        if (m_poisoned) return std::nullopt;
        return std::optional<Guard>(std::move(guard));
    }

    bool poisoned() const { return m_poisoned; }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned = false;
    T m_value{};
};

}  // namespace quor
