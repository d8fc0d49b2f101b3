/*
 * Checks that a connection's statement cache holds at most sixteen prepared statements, evicts the
 * one put back longest ago and finalises what it drops. take() moves a statement out of the cache,
 * preparing it if needed, and put_back() moves it in again as the newest entry. Most tests make
 * that round trip through use() on an in-memory connection and compare raw handles to see whether
 * a statement was reused. The last test uses a real file, so that an unclosed connection would
 * show as an open descriptor.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "lib/db/connection.hpp"
#include "lib/db/database_error.hpp"
#include "lib/db/statement_cache.hpp"

using quor::db::Connection;
using quor::db::DatabaseError;
using quor::db::Statement;
using quor::db::StatementCache;

namespace {

// Walks SQLite's own list for the connection, so it also counts a statement that the cache has
// forgotten but not finalised.
int live_statements(sqlite3* db) {
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++count;
    return count;
}

class StatementCacheTest : public ::testing::Test {
protected:
    // The returned handle is only for comparing: the cache owns the statement again and may
    // finalise it on a later eviction.
    sqlite3_stmt* use(const std::string& sql) {
        Statement statement = cache().take(sql);
        sqlite3_stmt* raw = statement.get();
        cache().put_back(std::move(statement));
        return raw;
    }
    StatementCache& cache() { return m_connection.cache(); }

    Connection m_connection = Connection::open(":memory:");
};

TEST_F(StatementCacheTest, EvictsTheOldestOfSeventeen) {
    use("SELECT 0");
    // Together with the line above this fills all sixteen places, 0 to 15, with "SELECT 0" the
    // oldest.
    for (int i = 1; i < 16; ++i) use("SELECT " + std::to_string(i));
    EXPECT_TRUE(cache().contains("SELECT 0"));
    use("SELECT 16");
    EXPECT_EQ(cache().size(), 16u);
    EXPECT_FALSE(cache().contains("SELECT 0"));
    EXPECT_TRUE(cache().contains("SELECT 1"));
    // The evicted statement is finalised, not merely forgotten.
    EXPECT_EQ(live_statements(m_connection.handle()), 16);
    // Using it again prepares it anew and evicts the next oldest.
    use("SELECT 0");
    EXPECT_TRUE(cache().contains("SELECT 0"));
    EXPECT_FALSE(cache().contains("SELECT 1"));
}

TEST_F(StatementCacheTest, PuttingBackMakesAnEntryTheNewest) {
    for (int i = 0; i < 16; ++i) use("SELECT " + std::to_string(i));
    use("SELECT 0");  // now the newest
    // The order is now 1, 2, ... 15, 0, so the seventeenth text pushes out "SELECT 1".
    use("SELECT 16");
    EXPECT_TRUE(cache().contains("SELECT 0"));
    EXPECT_FALSE(cache().contains("SELECT 1"));
}

TEST_F(StatementCacheTest, WhiteSpaceOnlyDifferencesShareAnEntry) {
    sqlite3_stmt* plain = use("SELECT 1");
    EXPECT_EQ(use(" \n SELECT 1\t \r\n"), plain);
    EXPECT_EQ(use("\xC2\xA0SELECT 1\xE2\x80\x83"), plain);
    EXPECT_EQ(cache().size(), 1u);
    // Letter case and inner spaces are part of the key, so these two add entries of their own: 1 +
    // 2 = 3.
    EXPECT_NE(use("select 1"), plain);
    EXPECT_NE(use("SELECT  1"), plain);
    EXPECT_EQ(cache().size(), 3u);
}

TEST_F(StatementCacheTest, TakingRemovesTheEntryUntilItIsPutBack) {
    use("SELECT 1");
    Statement statement = cache().take("SELECT 1");
    EXPECT_EQ(cache().size(), 0u);
    EXPECT_EQ(statement.key(), "SELECT 1");
    cache().put_back(std::move(statement));
    EXPECT_EQ(cache().size(), 1u);
}

TEST_F(StatementCacheTest, AFailedPreparationLeavesTheCacheAsItWas) {
    use("SELECT 1");
    EXPECT_THROW(cache().take("SELEC 1"), DatabaseError);
    EXPECT_EQ(cache().size(), 1u);
    EXPECT_TRUE(cache().contains("SELECT 1"));
}

TEST_F(StatementCacheTest, ATextWithoutSqlIsNeverCached) {
    // SQLite prepares no statement from empty text or a lone comment, and neither use may throw.
    use("");
    use("  -- a comment only");
    EXPECT_EQ(cache().size(), 0u);
}

TEST_F(StatementCacheTest, PutBackClearsBindingsAndResets) {
    Statement statement = cache().take("SELECT ?");
    ASSERT_EQ(sqlite3_bind_int64(statement.get(), 1, 5), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    cache().put_back(std::move(statement));
    Statement again = cache().take("SELECT ?");
    ASSERT_EQ(sqlite3_step(again.get()), SQLITE_ROW);
    // Without the reset the step above would not give a first row again, and without clearing the
    // bindings the column would still be the integer 5.
    EXPECT_EQ(sqlite3_column_type(again.get(), 0), SQLITE_NULL);
    cache().put_back(std::move(again));
}

// Counts this process's descriptors by their links under /proc, which is Linux only. A link that
// cannot be read yields an empty path and does not count.
int open_descriptors_of(const std::filesystem::path& file) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == file) ++count;
    }
    return count;
}

TEST(StatementCacheClose, ClosingTheConnectionFinalisesEveryCachedStatement) {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/quor-cache-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path file = std::filesystem::path(pattern) / "close.quor";
    {
        Connection connection = Connection::open(file.string());
        quor::db::run_sql_batch(connection.handle(), "CREATE TABLE t (a)");
        for (int i = 0; i < 5; ++i) {
            Statement s = connection.cache().take("SELECT a + " + std::to_string(i) + " FROM t");
            connection.cache().put_back(std::move(s));
        }
        EXPECT_EQ(live_statements(connection.handle()), 5);
        EXPECT_EQ(open_descriptors_of(file), 1);
    }
    // sqlite3_close refuses while any statement lives and would keep the file open.
    EXPECT_EQ(open_descriptors_of(file), 0);
    std::filesystem::remove_all(pattern);
}

}  // namespace
