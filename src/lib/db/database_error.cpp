/*
 * Turns SQLite result codes and the wrapper's own refusals into DatabaseError values whose kind,
 * code and text are fixed at creation. Failing calls go through from_code; from_prepare adds the
 * SQL and position where SQLite reports one and otherwise falls back to from_code. Both read the
 * connection's latest error state, so they must run before another call on that connection changes
 * it.
 */
#include "lib/db/database_error.hpp"

#include <sqlite3.h>

namespace quor::db {

namespace {

// Descriptions for errors raised by the wrapper itself, which have no SQLite message.
const char* description(int code) {
    switch (code) {
        case SQLITE_TOOBIG:
            return "String or BLOB exceeds size limit";
        default:
            return sqlite3_errstr(code);
    }
}

// The connection's text describes its latest failure, so it is used only while its code still
// equals the given one; a null connection gets the standard text. The result is a copy because
// SQLite may overwrite its buffer on a later call.
std::optional<std::string> message_for(sqlite3* db, int code) {
    const char* text = nullptr;
    if (db && sqlite3_errcode(db) == code) {
        text = sqlite3_errmsg(db);
    } else {
        text = sqlite3_errstr(code);
    }
    if (!text) return std::nullopt;
    return std::string(text);
}

// The low byte of an extended code is its primary code: 257 & 0xFF = 1, SQLITE_ERROR, so 257
// counts as generic.
bool is_generic_sql_code(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_ERROR || primary == SQLITE_EMPTY || primary == SQLITE_FORMAT || primary >= 27;
}

}  // namespace

DatabaseError DatabaseError::from_code(sqlite3* db, int code) {
    if (auto message = message_for(db, code)) {
        // SQLite gives this case the text of every read-only refusal; the user must learn why.
        if (code == SQLITE_READONLY_DBMOVED) *message += moved_file_suffix;
        return {Kind::Sqlite, code, std::move(*message)};
    }
    return {Kind::Sqlite, code, "Error code " + std::to_string(code) + ": " + description(code)};
}

DatabaseError DatabaseError::from_prepare(sqlite3* db, int code, std::string_view sql) {
    if (is_generic_sql_code(code) && db) {
        const int offset = sqlite3_error_offset(db);
        // The offset is negative when the error points at no token. For "SELEC 1" it is 0, and the
        // text ends in "in SELEC 1 at offset 0".
        if (offset >= 0) {
            const std::string message = message_for(db, code).value_or("error");
            return {Kind::SqlInput, code, message + " in " + std::string(sql) + " at offset " + std::to_string(offset)};
        }
    }
    return from_code(db, code);
}

DatabaseError DatabaseError::size_limit() {
    return {Kind::Sqlite, SQLITE_TOOBIG,
            "Error code " + std::to_string(SQLITE_TOOBIG) + ": " + description(SQLITE_TOOBIG)};
}

DatabaseError DatabaseError::with_message(int code, std::string message) {
    return {Kind::Sqlite, code, std::move(message)};
}

DatabaseError DatabaseError::single_threaded() {
    return {Kind::SingleThreaded, 0, "SQLite was compiled or configured for single-threaded use only"};
}

DatabaseError DatabaseError::nul_in_path(std::size_t position) {
    return {Kind::NulInPath, 0, "nul byte found in provided data at position: " + std::to_string(position)};
}

DatabaseError DatabaseError::execute_returned_results() {
    return {Kind::ExecuteReturnedResults, 0, "Execute returned results - did you mean to call query?"};
}

DatabaseError DatabaseError::multiple_statements() {
    return {Kind::MultipleStatements, 0, "Multiple statements provided"};
}

std::string error_to_string(const DatabaseError& error) { return error.what(); }

}  // namespace quor::db
