/*
 * Checks how one prepared statement behaves when it is run more than once. Each test prepares
 * statements against an in-memory table with a UNIQUE column, runs them with execute() or step(),
 * and compares row counts or the error text caught by error_of(). Running the same statement again
 * shows that success, the end of the rows and failure all leave it reset.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "lib/db/connection.hpp"
#include "lib/db/database_error.hpp"
#include "lib/db/statement.hpp"

using quor::db::Connection;
using quor::db::DatabaseError;
using quor::db::prepare_statement;
using quor::db::Statement;

namespace {

class StatementTest : public ::testing::Test {
protected:
    // m_connection is initialised before this body runs. The UNIQUE column gives the tests an
    // error they can cause at will.
    StatementTest() { quor::db::run_sql_batch(m_connection.handle(), "CREATE TABLE t (a UNIQUE)"); }

    Statement prepare(const std::string& sql) { return prepare_statement(m_connection.handle(), sql, false); }

    /// The error text of `work`, or "" when it does not throw.
    template <class Work>
    static std::string error_of(Work&& work) {
        try {
            work();
        } catch (const DatabaseError& e) {
            return e.what();
        }
        return "";
    }

    Connection m_connection = Connection::open(":memory:");
};

TEST_F(StatementTest, ExecuteAnswersTheChangedRowsAndLeavesTheStatementReadyToRunAgain) {
    // random() gives each run a new value, so the second run does not break the UNIQUE rule.
    Statement insert = prepare("INSERT INTO t VALUES (random())");
    EXPECT_EQ(insert.execute(), 1);
    EXPECT_EQ(insert.execute(), 1);
    EXPECT_EQ(prepare("UPDATE t SET a = a + 1").execute(), 2);
    EXPECT_EQ(prepare("DELETE FROM t WHERE 0").execute(), 0);
}

TEST_F(StatementTest, ExecuteRefusesARowButKeepsWhatRanUpToIt) {
    // SQLite makes all changes of a RETURNING statement before it hands out the first row, so both
    // rows are in when execute() refuses.
    Statement returning = prepare("INSERT INTO t VALUES (1), (2) RETURNING a");
    EXPECT_EQ(error_of([&] { returning.execute(); }), "Execute returned results - did you mean to call query?");
    // Reset by then: the same statement runs from the start and meets the rows it inserted.
    EXPECT_EQ(error_of([&] { returning.execute(); }), "UNIQUE constraint failed: t.a");
    Statement count = prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count.step());
    // Still 2: the second run failed on its first value and added nothing.
    EXPECT_EQ(sqlite3_column_int64(count.get(), 0), 2);
}

TEST_F(StatementTest, StepReadsEveryRowThenResetsForTheNextRound) {
    prepare("INSERT INTO t VALUES (1), (2), (3)").execute();
    Statement select = prepare("SELECT a, a * 2 FROM t ORDER BY a");
    EXPECT_EQ(select.column_count(), 2);
    // No explicit reset stands between the rounds; the step() that answered false has already done
    // it.
    for (int round = 0; round < 2; ++round) {
        int rows = 0;
        while (select.step()) ++rows;
        EXPECT_EQ(rows, 3) << "round " << round;
    }
}

TEST_F(StatementTest, AFailedStepThrowsItsOwnErrorAndResets) {
    prepare("INSERT INTO t VALUES (1)").execute();
    Statement insert = prepare("INSERT INTO t VALUES (1)");
    EXPECT_EQ(error_of([&] { insert.step(); }), "UNIQUE constraint failed: t.a");
    EXPECT_EQ(error_of([&] { insert.step(); }), "UNIQUE constraint failed: t.a");
}

}  // namespace
