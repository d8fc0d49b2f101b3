#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace quor::db {

/// Follows SQLite's text when a write meets a file that was moved or deleted since it was opened.
inline constexpr const char* moved_file_suffix = " (the file was moved or deleted)";

/// A failure of the SQLite wrapper. Carries the result code where there is one and the text
/// the page receives (error_to_string).
class DatabaseError : public std::exception {
public:
    enum class Kind {
        Sqlite,                  ///< a failing SQLite call, with or without a message
        SqlInput,                ///< a preparation failing at a position SQLite reports
        SingleThreaded,          ///< the library cannot be used from several threads
        NulInPath,               ///< the path holds a NUL byte
        ExecuteReturnedResults,  ///< db_run's statement yielded a row
        MultipleStatements,      ///< a second statement after the first
    };

    /// The message rule: the connection's own message when its current error code is `code`,
    /// else SQLite's standard text for `code`; for a file moved or deleted while open, followed by
    /// moved_file_suffix.
    static DatabaseError from_code(sqlite3* db, int code);
    /// As from_code, but a generic SQL error at a reported offset becomes an SqlInput error
    /// quoting `sql`.
    static DatabaseError from_prepare(sqlite3* db, int code, std::string_view sql);
    /// The wrapper's refusal of a text or parameter of 2^31 - 1 bytes or more.
    static DatabaseError size_limit();
    static DatabaseError with_message(int code, std::string message);
    static DatabaseError single_threaded();
    static DatabaseError nul_in_path(std::size_t position);
    static DatabaseError execute_returned_results();
    static DatabaseError multiple_statements();

    Kind kind() const { return m_kind; }
    /// Extended result code; 0 for the wrapper's own kinds.
    int code() const { return m_code; }
    /// The display text.
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    DatabaseError(Kind kind, int code, std::string text) : m_kind(kind), m_code(code), m_text(std::move(text)) {}

    Kind m_kind;
    int m_code;
    std::string m_text;
};

/// The display text of a database error, as the page receives it.
std::string error_to_string(const DatabaseError& error);

/// Texts of and above this size are refused before SQLite sees them.
inline constexpr std::size_t max_text_bytes = 2147483647;

}  // namespace quor::db
