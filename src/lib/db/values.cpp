/*
 * Carries values between JSON and SQLite in both directions. Parameters are bound one by one
 * before a statement is stepped, and cells are read while it stands on a row. Types without a
 * counterpart are refused on the way in; on the way out, BLOBs become Base64 text and TEXT is
 * checked as UTF-8 before it enters JSON.
 */
#include "lib/db/values.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/db/database_error.hpp"
#include "lib/db/utf8.hpp"

namespace quor::db {

namespace {

// Returns SQLite's result code, or -1 for a type that cannot be bound; SQLite's own codes are not
// negative, so the caller can tell the two apart.
int bind_one(sqlite3_stmt* stmt, int index, const nlohmann::json& value) {
    using value_t = nlohmann::json::value_t;
    switch (value.type()) {
        case value_t::null:
            return sqlite3_bind_null(stmt, index);
        case value_t::boolean:
            return sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
        case value_t::number_integer:
            return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
        case value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // INTEGER is signed and 64 bits wide: 2^63 - 1 still fits, but 2^63 would turn
            // negative in the cast and is bound as REAL 9223372036854775808.0 instead.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
            }
            return sqlite3_bind_double(stmt, index, static_cast<double>(u));
        }
        case value_t::number_float:
            return sqlite3_bind_double(stmt, index, value.get<double>());
        case value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // Must precede the cast below: the longest text let through, 2147483646 bytes, still
            // fits an int.
            if (text.size() >= max_text_bytes) return SQLITE_TOOBIG;
            // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on how
            // long the JSON value lives.
            return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        default:
            return -1;  // list, object, binary: refused by the caller
    }
}

}  // namespace

void bind_json_params(Statement& statement, const nlohmann::json::array_t& values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        // SQLite counts parameters from 1 but the error text counts from 0: an object in
        // values[2], meant for parameter 3, is reported at index 2. A value beyond the last
        // parameter fails with SQLITE_RANGE, while a parameter without a value keeps its binding,
        // NULL if it has none.
        const int rc = bind_one(statement.get(), static_cast<int>(k + 1), values[k]);
        if (rc == -1) throw Failure("unsupported param type at index " + std::to_string(k));
        if (rc == SQLITE_TOOBIG && values[k].is_string()) throw DatabaseError::size_limit();
        if (rc != SQLITE_OK) throw DatabaseError::from_code(statement.db(), rc);
    }
}

nlohmann::json column_value(const Statement& statement, int column) {
    sqlite3_stmt* stmt = statement.get();
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, column);
            // SQL such as 9e999 yields infinity, which JSON has no number for.
            if (!std::isfinite(d)) return nullptr;
            return d;
        }
        case SQLITE_TEXT: {
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            // The length is asked for after the text, because sqlite3_column_text may convert the
            // cell and change its byte count. Using the length also keeps NUL bytes inside the
            // text.
            const std::string_view text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
            if (auto error = utf8_error(text)) throw Failure(*error);
            return std::string(text);
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
            // SQLite gives a null pointer for a BLOB of zero length; it becomes an empty string,
            // distinct from the JSON null of a NULL cell.
            return base64_encode(std::string_view(data ? data : "", data ? size : 0));
        }
        default:
            return nullptr;
    }
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Where char is signed, bytes from 0x80 up would sign-extend over their neighbours' bits
        // without these casts.
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        // Missing bytes count as zero bits and their characters become padding: "M" (0x4D) gives
        // indices 19 and 16, hence "TQ==", and "Ma" gives "TWE=".
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += left == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace quor::db
