#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/db/failure.hpp"
#include "lib/db/statement.hpp"

namespace quor::db {

/// Binds `values` to parameters 1..n in order: null, booleans as 1/0, integers as INTEGER
/// (those from 2^63 up as REAL), other numbers as REAL, texts as TEXT. Throws Failure
/// "unsupported param type at index K" for a list or object, DatabaseError for SQLite's refusal.
void bind_json_params(Statement& statement, const nlohmann::json::array_t& values);

/// Cell `column` of the statement's current row as JSON: INTEGER as an integer, a finite
/// REAL as a number and any other as null, TEXT as a string, BLOB as padded Base64 text.
/// Throws Failure with the decoding error's text for TEXT that is not valid UTF-8.
nlohmann::json column_value(const Statement& statement, int column);

/// Standard Base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace quor::db
