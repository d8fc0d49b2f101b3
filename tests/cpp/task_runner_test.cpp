#include "platform/task_runner.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lib/db/connection.hpp"
#include "platform/command_names.hpp"
#include "support/db_fixture.hpp"

namespace commands = quor::commands;
using quor::platform::CommandReply;
using quor::platform::serial_runner;
using quor::platform::TaskRunner;
using namespace std::chrono_literals;

namespace {

/// Runs the default main loop until `done` holds, failing the test after `limit`.
template <class Done>
void run_loop_until(Done done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the main loop waited in vain";
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
}

TEST(SerialRunner, RunsWorkOneAtATimeInOrderOffTheCallerAndAnswersOnTheMainLoop) {
    const TaskRunner run = serial_runner();
    const auto caller = std::this_thread::get_id();
    std::promise<void> opened;
    std::shared_future<void> gate = opened.get_future().share();
    std::mutex mutex;
    std::vector<int> started;
    std::vector<int> answered;
    std::atomic<int> running = 0;
    std::atomic<int> most_running = 0;
    std::atomic<bool> ran_on_caller = false;
    std::atomic<bool> answered_elsewhere = false;
    for (int i = 0; i < 5; ++i) {
        run(
            [&, i] {
                most_running = std::max(most_running.load(), ++running);
                if (std::this_thread::get_id() == caller) ran_on_caller = true;
                // The first piece holds every other until the caller has handed them all over.
                if (i == 0) gate.wait();
                std::this_thread::sleep_for(2ms);
                {
                    std::lock_guard lock(mutex);
                    started.push_back(i);
                }
                --running;
                return CommandReply::ok(i);
            },
            [&](CommandReply reply) {
                if (std::this_thread::get_id() != caller) answered_elsewhere = true;
                answered.push_back(reply.value.get<int>());
            });
    }
    // Handing work over never waited for it.
    EXPECT_TRUE(answered.empty());
    opened.set_value();
    run_loop_until([&] { return answered.size() == 5; });
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(most_running, 1);
    EXPECT_FALSE(ran_on_caller);
    EXPECT_FALSE(answered_elsewhere);
}

TEST(SerialRunner, AnswersAFailureForWorkThatThrows) {
    const TaskRunner run = serial_runner();
    std::optional<CommandReply> reply;
    run([]() -> CommandReply { throw std::runtime_error("broken"); }, [&](CommandReply r) { reply = std::move(r); });
    run_loop_until([&] { return reply.has_value(); });
    EXPECT_TRUE(reply->failed);
    EXPECT_EQ(reply->error, "broken");
}

/// The host as the window assembles it: its commands on a runner of their own.
class DbCommandsOffTheMainLoop : public quor::testing::DbCommands {
protected:
    TaskRunner command_work() override { return serial_runner(); }

    /// Sends a command as the page does; its answer lands in `into` on the main loop.
    void send(std::string_view name, const nlohmann::json& args, std::optional<CommandReply>& into) {
        m_host->dispatcher().dispatch(name, args, [&into](CommandReply reply) { into = std::move(reply); });
    }
};

TEST_F(DbCommandsOffTheMainLoop, AWriteWaitingForAnotherConnectionsLockLeavesTheMainLoopRunning) {
    const std::string file = path("locked.quor");
    std::optional<CommandReply> opened;
    send(commands::db_open, {{"path", file}}, opened);
    run_loop_until([&] { return opened.has_value(); });
    ASSERT_FALSE(opened->failed) << opened->error;
    std::optional<CommandReply> created;
    send(commands::db_run, {{"sql", "CREATE TABLE t (a)"}, {"params", nlohmann::json::array()}}, created);
    run_loop_until([&] { return created.has_value(); });
    ASSERT_FALSE(created->failed) << created->error;

    // Another program writes the file and keeps it locked.
    auto other = quor::db::Connection::open(file);
    quor::db::run_sql_batch(other.handle(), "BEGIN EXCLUSIVE");
    std::optional<CommandReply> inserted;
    std::optional<CommandReply> counted;
    send(commands::db_run, {{"sql", "INSERT INTO t VALUES (1)"}, {"params", nlohmann::json::array()}}, inserted);
    send(commands::db_query, {{"sql", "SELECT count(*) FROM t"}, {"params", nlohmann::json::array()}}, counted);
    // The loop goes on turning while the write waits for the lock.
    bool ticked = false;
    g_timeout_add(
        300,
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &ticked);
    run_loop_until([&] { return ticked; });
    EXPECT_FALSE(inserted.has_value());
    EXPECT_FALSE(counted.has_value());

    quor::db::run_sql_batch(other.handle(), "COMMIT");
    run_loop_until([&] { return counted.has_value(); });
    ASSERT_TRUE(inserted.has_value());
    EXPECT_FALSE(inserted->failed) << inserted->error;
    // In the order the page sent them: the count sees the insert.
    ASSERT_FALSE(counted->failed) << counted->error;
    EXPECT_EQ(counted->answer_json(), "[[1]]");
}

}  // namespace
