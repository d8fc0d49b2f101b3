#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace quor::platform {

/// Thrown when a thread cannot be started; the text carries the system's error.
class ThreadStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Runs `work` on a new named thread with the given stack size and waits for it.
/// Returns its result, or the failure it ended with (as an exception pointer).
/// Throws ThreadStartError when the thread cannot be created.
template <class T>
struct JoinResult {
    std::optional<T> value;
    std::exception_ptr failure;
};

void run_on_thread(const std::string& name, std::size_t stack_size, const std::function<void()>& work);

template <class T>
JoinResult<T> spawn_named_thread(const std::string& name, std::size_t stack_size, const std::function<T()>& work) {
    JoinResult<T> result;
    run_on_thread(name, stack_size, [&] {
        try {
            result.value.emplace(work());
        } catch (...) {
            result.failure = std::current_exception();
        }
    });
    return result;
}

}  // namespace quor::platform
