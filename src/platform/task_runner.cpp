#include "platform/task_runner.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/exception_text.hpp"
#include "platform/main_loop.hpp"

namespace quor::platform {

namespace {

// An exception must not leave a worker thread (that ends the process): it is the answer.
CommandReply run_work(const std::function<CommandReply()>& work) {
    try {
        return work();
    } catch (...) {
        return CommandReply::fail(describe_exception(std::current_exception(), unknown_command_failure));
    }
}

void answer_on_main_loop(std::function<void(CommandReply)> done, CommandReply reply) {
    post_to_main_loop([done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
}

struct Job {
    std::function<CommandReply()> work;
    std::function<void(CommandReply)> done;
};

// The queue of a serial runner; its thread holds it, so it lives as long as the thread.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    void add(Job job) {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_started) {
            m_started = true;
            // Work still queued when the process ends goes with it, as with a process that is killed.
            std::thread([self = shared_from_this()] { self->drain(); }).detach();
        }
        m_ready.notify_one();
    }

private:
    [[noreturn]] void drain() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            answer_on_main_loop(std::move(job.done), run_work(job.work));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_started = false;
};

}  // namespace

TaskRunner inline_runner() {
    return [](std::function<CommandReply()> work, std::function<void(CommandReply)> done) { done(work()); };
}

TaskRunner worker_runner() {
    return [](std::function<CommandReply()> work, std::function<void(CommandReply)> done) {
        std::thread([work = std::move(work), done = std::move(done)]() mutable {
            answer_on_main_loop(std::move(done), run_work(work));
        }).detach();
    };
}

TaskRunner serial_runner() {
    auto queue = std::make_shared<SerialQueue>();
    return [queue](std::function<CommandReply()> work, std::function<void(CommandReply)> done) {
        queue->add(Job{std::move(work), std::move(done)});
    };
}

}  // namespace quor::platform
