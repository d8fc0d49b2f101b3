/*
 * Drives the database commands by name with JSON arguments and compares their answers and error
 * texts word for word. The calls of a test share one state with at most one open connection, so
 * what one call opens, inserts or leaves behind is seen by the next. open_workspace gives a test
 * book.quor with an empty table t. db_open replaces that connection, or drops it when it fails,
 * while db_probe looks at another file beside it. A failure inside the held lock shuts out the
 * commands that need the connection.
 */
#include "lib/db_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/command_names.hpp"
#include "platform/log.hpp"
#include "support/db_fixture.hpp"

using nlohmann::json;

namespace commands = quor::commands;

namespace {

// Stream-buffer iterators skip no white space, so the bytes compare exactly. A file that cannot be
// opened gives an empty vector and no error.
std::vector<unsigned char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An export is answered as a JSON list with one number per byte. Text that is no list makes get
// throw, which fails the test.
std::vector<unsigned char> as_bytes(const std::string& json_text) {
    return json::parse(json_text).get<std::vector<unsigned char>>();
}

class DbCommandsTest : public quor::testing::DbCommands {
protected:
    // The table is created without IF NOT EXISTS, so a second call on the same folder would find t
    // already there and fail.
    void open_workspace() {
        ok(commands::db_open, {{"path", path("book.quor")}});
        run("CREATE TABLE t (a)");
    }
    /// The probe's rows as JSON text, or "error: " and its error text.
    std::string probe(const std::string& file, const std::string& sql) {
        // Uses call, since a probe may succeed or fail here and both outcomes are wanted as one
        // string.
        const auto reply = call(commands::db_probe, {{"path", file}, {"sql", sql}, {"params", json::array()}});
        return reply.failed ? "error: " + reply.error : reply.answer_json();
    }
};

// The arguments stay JSON text until the loop parses them, so an entry can hold a wrong type or
// lack a key.
struct ErrorCase {
    std::string_view command;
    const char* args;
    const char* error;
};

TEST_F(DbCommandsTest, AnswersEachFailureWithItsText) {
    open_workspace();
    // The raw strings need the j delimiter because some SQL ends in a bracket before a quote,
    // which would close a plain raw string. Offsets count from the start of the quoted statement:
    // the second "=" in "SELECT * FROM t WHERE a = = 1" stands at 26, and "  SELEC 1" is quoted
    // without its leading blanks, so it gives 0.
    const ErrorCase cases[] = {
        {commands::db_run, R"j({"sql":"SELECT 1","params":[]})j",
         "Execute returned results - did you mean to call query?"},
        {commands::db_run, R"j({"sql":"INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)","params":[]})j",
         "Multiple statements provided"},
        {commands::db_query, R"j({"sql":"SELECT 1; SELECT 2","params":[]})j", "Multiple statements provided"},
        {commands::db_run, R"j({"sql":"  SELEC 1\n","params":[]})j",
         "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
        {commands::db_run, R"j({"sql":"SELECT * FROM t WHERE a = = 1","params":[]})j",
         "near \"=\": syntax error in SELECT * FROM t WHERE a = = 1 at offset 26"},
        // The rest after a valid statement is quoted as it follows the semicolon.
        {commands::db_query, R"j({"sql":"SELECT 1; SELEC 2","params":[]})j",
         "near \"SELEC\": syntax error in  SELEC 2 at offset 1"},
        {commands::db_run, R"j({"sql":"INSERT INTO missing VALUES (1)","params":[]})j", "no such table: missing"},
        {commands::db_run, R"j({"sql":"INSERT INTO t VALUES (?)","params":[1,2]})j", "column index out of range"},
        {commands::db_run, R"j({"sql":"","params":[]})j", "bad parameter or other API misuse"},
        {commands::db_run, R"j({"sql":"SELECT 1"})j",
         "invalid argument `params` for command `db_run`: missing required key"},
        {commands::db_run, R"j({"params":[]})j", "invalid argument `sql` for command `db_run`: missing required key"},
        {commands::db_query, R"j({"sql":"SELECT 1","params":{"0":1}})j",
         "invalid argument `params` for command `db_query`: expected a list, got object"},
        {commands::db_query, R"j({"sql":["SELECT 1"],"params":[]})j",
         "invalid argument `sql` for command `db_query`: expected a string, got array"},
        {commands::db_open, R"j({"path":7})j",
         "invalid argument `path` for command `db_open`: expected a string, got number"},
        {commands::db_run_batch, R"j({"statements":"SELECT 1"})j",
         "invalid argument `statements` for command `db_run_batch`: expected a list of strings, got string"},
        {commands::db_run_batch, R"j({"statements":["SELECT 1", 2]})j",
         "invalid argument `statements` for command `db_run_batch`: expected a list of strings, got number"},
        {commands::db_run_batch, R"j({"statements":["BEGIN"]})j",
         "cannot start a transaction within a transaction in: BEGIN"},
        {"DB_OPEN", R"j({"path":":memory:"})j", "command DB_OPEN not found"},
        {"db_vacuum", "{}", "command db_vacuum not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(c.command, json::parse(c.args)), c.error) << c.command << " " << c.args;
    }
    // None of it touched the open workspace or left a half-done statement.
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[0]]");
    // database_list names the file behind main, so this shows that the refused opens in the table
    // did not disconnect book.quor.
    EXPECT_EQ(query("PRAGMA database_list"), R"j([[0,"main",")j" + path("book.quor") + R"j("]])j");
}

TEST_F(DbCommandsTest, RefusesEveryCommandButOpenBeforeADatabaseIsOpen) {
    for (std::string_view command : {commands::db_run, commands::db_query}) {
        // The arguments are complete, so the missing connection is the only ground left for a
        // refusal.
        EXPECT_EQ(err(command, {{"sql", "SELECT 1"}, {"params", json::array()}}), "no database open");
    }
    EXPECT_EQ(err(commands::db_run_batch, {{"statements", json::array()}}), "no database open");
    EXPECT_EQ(err(commands::db_export), "no database open");
    EXPECT_EQ(err(commands::db_last_insert_rowid), "no database open");
    // Argument errors come first, with or without a database.
    EXPECT_EQ(err(commands::db_run, {{"sql", "SELECT 1"}}),
              "invalid argument `params` for command `db_run`: missing required key");
}

TEST_F(DbCommandsTest, RunsStatementsThatYieldNoRow) {
    open_workspace();
    // What makes db_run fail is a row, not the kind of statement: a SELECT that yields none is
    // answered with null.
    EXPECT_EQ(run("SELECT a FROM t WHERE 0"), "null");
    EXPECT_EQ(run("PRAGMA user_version = 2"), "null");
    EXPECT_EQ(query("PRAGMA user_version"), "[[2]]");
    // Blanks and a comment after the semicolon do not count as a second statement.
    EXPECT_EQ(run("INSERT INTO t VALUES (1); \n  -- trailing note\n"), "null");
    // db_query also runs a statement without result columns and answers an empty list; the query
    // after it shows that the update took effect.
    EXPECT_EQ(query("UPDATE t SET a = 5"), "[]");
    EXPECT_EQ(query("SELECT a FROM t"), "[[5]]");
}

TEST_F(DbCommandsTest, ARowInDbRunFailsButWhatRanUpToItStays) {
    open_workspace();
    // SQLite makes all changes of a RETURNING statement before it hands out the first row. So both
    // rows are in t by the time that row turns the answer into an error, and nothing takes them
    // back.
    EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO t VALUES (1), (2) RETURNING a"}, {"params", json::array()}}),
              "Execute returned results - did you mean to call query?");
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[2]]");
}

TEST_F(DbCommandsTest, AFailedStepLeavesTheConnectionUsable) {
    open_workspace();
    run("CREATE TABLE u (x UNIQUE)");
    run("INSERT INTO u VALUES (?)", {1});
    // The next insert uses the same SQL text and may get the same cached statement, which then has
    // to be reset after this failure before 2 can be bound and run.
    EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO u VALUES (?)"}, {"params", {1}}}),
              "UNIQUE constraint failed: u.x");
    EXPECT_EQ(run("INSERT INTO u VALUES (?)", {2}), "null");
    EXPECT_EQ(query("SELECT x FROM u ORDER BY x"), "[[1],[2]]");
}

TEST_F(DbCommandsTest, ABatchRunsInOneTransactionAndLeavesNothingWhenAnItemFails) {
    open_workspace();
    // The first item succeeds before the second fails, so the absence of b1 from sqlite_schema
    // further down proves the rollback. The text of the failing item follows after " in: ".
    EXPECT_EQ(err(commands::db_run_batch, {{"statements", {"CREATE TABLE b1 (x)", "INSERT INTO nowhere VALUES (1)"}}}),
              "no such table: nowhere in: INSERT INTO nowhere VALUES (1)");
    // Here the failure lies inside one item. The message first quotes the rest after the
    // semicolon, with its leading blank and so offset 1, and then the whole item.
    EXPECT_EQ(
        err(commands::db_run_batch, {{"statements", {"CREATE TABLE c1 (x); CREAT TABLE c2 (x)"}}}),
        "near \"CREAT\": syntax error in  CREAT TABLE c2 (x) at offset 1 in: CREATE TABLE c1 (x); CREAT TABLE c2 (x)");
    EXPECT_EQ(query("SELECT name FROM sqlite_schema WHERE name != 't'"), "[]");

    // An item may hold several statements, and unlike db_run a batch lets a SELECT yield rows,
    // which it drops.
    EXPECT_EQ(
        ok(commands::db_run_batch,
           {{"statements",
             {"CREATE TABLE c1 (x); CREATE TABLE c2 (x)", "INSERT INTO c1 VALUES (1), (2)", "SELECT * FROM c1"}}}),
        "null");
    EXPECT_EQ(query("SELECT name FROM sqlite_schema WHERE name != 't' ORDER BY name"), R"j([["c1"],["c2"]])j");
    // The second row put into the new table c1 has rowid 2; the SELECT after it does not change
    // the figure.
    EXPECT_EQ(ok(commands::db_last_insert_rowid), "2");
    EXPECT_EQ(ok(commands::db_run_batch, {{"statements", json::array()}}), "null");
}

TEST_F(DbCommandsTest, AFailedCommitRollsBackWithoutTheItemSuffix) {
    open_workspace();
    run("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    // A deferred key is checked at COMMIT, so both inserts succeed and only the commit fails over
    // the missing parent 9. No single item is to blame, hence an error without the " in: " part.
    run("CREATE TABLE child (p REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_EQ(err(commands::db_run_batch,
                  {{"statements", {"INSERT INTO parent VALUES (1)", "INSERT INTO child VALUES (9)"}}}),
              "FOREIGN KEY constraint failed");
    // SQLite keeps the transaction open when a commit fails on a foreign key, so the batch has to
    // roll back itself; otherwise both counts would be 1 here.
    EXPECT_EQ(query("SELECT (SELECT count(*) FROM parent), (SELECT count(*) FROM child)"), "[[0,0]]");
    // No transaction is left open: a new batch begins normally.
    EXPECT_EQ(ok(commands::db_run_batch, {{"statements", {"INSERT INTO parent VALUES (1)"}}}), "null");
}

TEST_F(DbCommandsTest, ABatchInsideTheCallersOwnTransactionIsRefused) {
    open_workspace();
    run("BEGIN");
    // It is the batch's own BEGIN that fails, so no item is named. A BEGIN given as an item ends
    // the same message with " in: BEGIN".
    EXPECT_EQ(err(commands::db_run_batch, {{"statements", {"INSERT INTO t VALUES (1)"}}}),
              "cannot start a transaction within a transaction");
    run("ROLLBACK");
    EXPECT_EQ(ok(commands::db_run_batch, {{"statements", {"INSERT INTO t VALUES (1)"}}}), "null");
}

TEST_F(DbCommandsTest, AFailedOpenClosesThePreviousWorkspace) {
    open_workspace();
    const std::string missing = path("no-such-folder/book.quor");
    EXPECT_EQ(err(commands::db_open, {{"path", missing}}), "unable to open database file: " + missing);
    // The old connection is gone although no new one took its place, so a statement meant for the
    // new file cannot land in the old one.
    EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO t VALUES (1)"}, {"params", json::array()}}),
              "no database open");

    std::ofstream(path("notes.txt")) << "These are my notes, long enough to fill a header of a database file.\n"
                                     << std::string(200, 'x');
    // SQLite by itself puts off reading a file until it is first used. Getting this error from
    // db_open shows that opening includes a read.
    EXPECT_EQ(err(commands::db_open, {{"path", path("notes.txt")}}), "file is not a database");
    EXPECT_EQ(err(commands::db_last_insert_rowid), "no database open");

    // The explicit length of 10 keeps the NUL in the string, where a plain literal would end.
    // "book" fills positions 0 to 3, so the NUL is at 4.
    EXPECT_EQ(err(commands::db_open, {{"path", std::string("book\0.quor", 10)}}),
              "nul byte found in provided data at position: 4");
    EXPECT_EQ(err(commands::db_query, {{"sql", "SELECT 1"}, {"params", json::array()}}), "no database open");
}

TEST_F(DbCommandsTest, AProbeLooksAtAnotherFileAndLeavesTheOpenOneAndTheFileAsTheyWere) {
    // Another program's database in WAL mode, closed cleanly: no -wal or -shm beside it.
    const std::string wal = path("other-program.db");
    ok(commands::db_open, {{"path", wal}});
    run("CREATE TABLE notes (a)");
    EXPECT_EQ(query("PRAGMA journal_mode = WAL"), R"j([["wal"]])j");
    run("INSERT INTO notes VALUES ('theirs')");
    // Moving on to book.quor closes the last connection to the WAL database, at which point SQLite
    // writes the log back into the main file and removes -wal and -shm.
    open_workspace();
    run("INSERT INTO t VALUES (1)");
    // Must come after that close: while the log is still separate, the main file lacks part of the
    // content and may change later.
    const auto wal_bytes = file_bytes(wal);

    EXPECT_EQ(probe(wal, "SELECT count(*) FROM sqlite_schema WHERE name = 'workspace'"), "[[0]]");
    // Reading a WAL database in the ordinary way can create files beside it even if its own bytes
    // stay the same, so the two checks below are needed as well.
    EXPECT_EQ(file_bytes(wal), wal_bytes);
    EXPECT_FALSE(std::filesystem::exists(wal + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(wal + "-shm"));

    const std::string missing = path("moved-away.quor");
    std::ofstream(path("notes.txt")) << "These are my notes, long enough to fill a header of a database file.\n"
                                     << std::string(200, 'x');
    EXPECT_EQ(probe(missing, "SELECT 1"), "error: unable to open database file: " + missing);
    EXPECT_FALSE(std::filesystem::exists(missing)) << "the probe created the file";
    EXPECT_EQ(probe(path("notes.txt"), "SELECT count(*) FROM sqlite_schema"), "error: file is not a database");
    EXPECT_EQ(probe(wal, "SELECT a FROM nowhere"), "error: no such table: nowhere");

    // The workspace stayed open through all of it.
    EXPECT_EQ(query("SELECT a FROM t"), "[[1]]");
    // A list with main alone also shows that the probe left nothing attached to the open
    // connection.
    EXPECT_EQ(query("PRAGMA database_list"), R"j([[0,"main",")j" + path("book.quor") + R"j("]])j");
}

TEST_F(DbCommandsTest, ReopeningTheSamePathStartsAFreshConnection) {
    open_workspace();
    run("INSERT INTO t VALUES (?)", {1});
    EXPECT_EQ(ok(commands::db_last_insert_rowid), "1");
    ok(commands::db_open, {{"path", path("book.quor")}});
    // SQLite keeps this number per connection and starts it at 0, so the 0 proves a new connection
    // although the path is the same.
    EXPECT_EQ(ok(commands::db_last_insert_rowid), "0");
    {
        // The inner block ends the hold on the connection before the queries below need it.
        auto guard = m_state->connection.lock();
        ASSERT_TRUE(guard);
        // A prepared statement belongs to the connection that made it, so none may be carried over
        // to the new one.
        EXPECT_EQ((**guard)->cache().size(), 0u);
    }
    EXPECT_EQ(query("SELECT a FROM t"), "[[1]]");
    // SQLite keeps foreign_keys per connection and not in the file, so the setting has to be made
    // again at each open.
    EXPECT_EQ(query("PRAGMA foreign_keys"), "[[1]]");
    EXPECT_EQ(query("PRAGMA journal_mode"), R"j([["delete"]])j");
}

TEST_F(DbCommandsTest, OpensSqliteUris) {
    const std::string file = path("uri.quor");
    // mode=rwc creates the missing file. With mode=ro the same file can later be read but not
    // written, which shows that the part after the "?" takes effect.
    ok(commands::db_open, {{"path", "file:" + file + "?mode=rwc"}});
    run("CREATE TABLE t (a)");
    run("INSERT INTO t VALUES (3)");
    ok(commands::db_open, {{"path", "file:" + file + "?mode=ro"}});
    EXPECT_EQ(query("SELECT a FROM t"), "[[3]]");
    EXPECT_EQ(err(commands::db_run, {{"sql", "INSERT INTO t VALUES (4)"}, {"params", json::array()}}),
              "attempt to write a readonly database");
}

TEST_F(DbCommandsTest, ExportsTheFileItHasOpened) {
    open_workspace();
    // The blob of 5000 bytes pushes the file past 4096, so the size check below shows that more
    // than a first small piece was exported.
    ok(commands::db_run_batch,
       {{"statements", {"INSERT INTO t VALUES ('after the batch')", "INSERT INTO t VALUES (zeroblob(5000))"}}});
    const auto exported = as_bytes(ok(commands::db_export));
    EXPECT_EQ(exported, file_bytes(path("book.quor")));
    ASSERT_GT(exported.size(), 4096u);
    // Each SQLite database file starts with these 16 bytes. The last is a NUL, which the explicit
    // length keeps in the expected string.
    EXPECT_EQ(std::string(exported.begin(), exported.begin() + 16), std::string("SQLite format 3\0", 16));
    EXPECT_NE(std::string(exported.begin(), exported.end()).find("after the batch"), std::string::npos);
}

TEST_F(DbCommandsTest, ExportOfADatabaseWithoutAFileAnswersTheSystemsError) {
    for (const char* name : {":memory:", ""}) {
        ok(commands::db_open, {{"path", name}});
        // The table can be created, so the database itself works and only the export, which needs
        // a file on disk, fails.
        run("CREATE TABLE t (a)");
        EXPECT_EQ(err(commands::db_export), "No such file or directory (os error 2)") << name;
    }
}

TEST_F(DbCommandsTest, LastInsertRowidFollowsEveryKindOfInsert) {
    open_workspace();
    EXPECT_EQ(ok(commands::db_last_insert_rowid), "0");
    // A rowid given by hand counts too. The next automatic one is the largest plus one, 41 + 1 =
    // 42, and it is reported although that insert goes through db_query.
    run("INSERT INTO t (rowid, a) VALUES (41, 'x')");
    EXPECT_EQ(ok(commands::db_last_insert_rowid), "41");
    query("INSERT INTO t (a) VALUES ('y') RETURNING rowid");
    EXPECT_EQ(ok(commands::db_last_insert_rowid), "42");
    // This is the largest signed 64-bit number. A trip through a double would round it and change
    // its last digits.
    run("INSERT INTO t (rowid, a) VALUES (9223372036854775807, 'z')");
    EXPECT_EQ(ok(commands::db_last_insert_rowid), "9223372036854775807");
}

TEST_F(DbCommandsTest, HugeTextsRoundTripAndTheConnectionStaysUsable) {
    open_workspace();
    // That is 16777216 letters of one byte each, so length(a), which counts characters, gives the
    // same figure.
    const std::string big(16 * 1024 * 1024, 'q');
    run("INSERT INTO t VALUES (?)", {big});
    EXPECT_EQ(query("SELECT length(a) FROM t"), "[[16777216]]");
    // This time the SQL text itself is longer than 16 MiB. The answer 1 means that the literal and
    // the parameter both arrived whole.
    const std::string long_sql = "SELECT '" + big + "' = ?";
    EXPECT_EQ(query(long_sql, {big}), "[[1]]");
}

TEST_F(DbCommandsTest, OpenWritesItsLogLine) {
    quor::platform::LogSettings settings;
    settings.level = quor::platform::LogLevel::Info;
    settings.to_stdout = false;
    // The logger has to be in place before db_open runs, or the line would not reach this folder.
    quor::platform::Logger::install(settings, m_folder / "logs", "Quor Tolvane");
    // The letter outside ASCII takes two bytes in UTF-8. The log is compared byte for byte, so it
    // must hold the name unescaped.
    const std::string file = path("caf\xC3\xA9.quor");
    ok(commands::db_open, {{"path", file}});
    err(commands::db_open, {{"path", path("missing/x.quor")}});
    std::ifstream log(m_folder / "logs" / "Quor Tolvane.log");
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    // One line for the success, none for the failure.
    const std::string suffix = "[quor_tolvane_lib][INFO] db_open path=" + file + "\n";
    // The first 22 characters are left out of the text comparison. The exact size still shows that
    // there is a single line, since a second one would make the file longer.
    ASSERT_EQ(text.size(), 22 + suffix.size()) << text;
    EXPECT_EQ(text.substr(22), suffix);
}

TEST_F(DbCommandsTest, AnUnexpectedFailureWhileHoldingTheConnectionPoisonsItForGood) {
    open_workspace();
    // An expected failure is an answer, not a poison.
    err(commands::db_run, {{"sql", "SELEC"}, {"params", json::array()}});
    EXPECT_EQ(query("SELECT count(*) FROM t"), "[[0]]");
    try {
        // The guard must live inside the try block: the exception then destroys it while
        // unwinding, which is how the lock learns that a task failed while holding it.
        auto guard = m_state->connection.lock();
        ASSERT_TRUE(guard);
        throw std::runtime_error("failed half way");
    } catch (const std::runtime_error&) {
    }
    for (std::string_view command : {commands::db_open, commands::db_run, commands::db_run_batch, commands::db_query,
                                     commands::db_export, commands::db_last_insert_rowid}) {
        // One object with the keys of all six commands, so that no argument error is answered
        // before the lock is reached.
        const json args = {
            {"path", path("book.quor")}, {"sql", "SELECT 1"}, {"params", json::array()}, {"statements", json::array()}};
        EXPECT_EQ(err(command, args), quor::poisoned_lock_text) << command;
    }
    // Even db_open, which otherwise replaces the connection, does not heal the lock. The literal
    // also pins the wording that the loop compares only through the constant.
    EXPECT_EQ(err(commands::db_open, {{"path", ":memory:"}}), "poisoned lock: another task failed inside");
}

}  // namespace
