/*
 * Runs work on a new POSIX thread with a given stack size and name, and blocks until it ends.
 * Because of that wait, the thread can borrow the start record and the work from the caller's
 * stack.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace quor::platform {

namespace {

struct ThreadStart {
    std::string name;
    const std::function<void()>* work;
};

void* thread_main(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    (*start->work)();
    return nullptr;
}

}  // namespace

void run_on_thread(const std::string& name, std::size_t stack_size, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int error = pthread_attr_setstacksize(&attr, stack_size);
    ThreadStart start{name, &work};
    pthread_t thread{};
    // Both calls return their error code, so a refused stack size skips the creation and reaches
    // the same throw.
    if (error == 0) error = pthread_create(&thread, &attr, thread_main, &start);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        // The shift turns bytes into whole MiB: 8,388,608 gives 8.
        throw ThreadStartError("unable to create thread with " + std::to_string(stack_size >> 20) +
                               "MiB stack: " + std::strerror(error));
    }
    pthread_join(thread, nullptr);
}

}  // namespace quor::platform
