/*
 * Lends out prepared statements by moving them: take removes the entry from the list, so two
 * simultaneous users of the same SQL get separate statements, and put_back cleans the statement
 * and appends it.
 */
#include "lib/db/statement_cache.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "lib/db/utf8.hpp"

namespace quor::db {

Statement StatementCache::take(std::string_view sql) {
    const std::string_view key = trim_unicode_whitespace(sql);
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [key](const Statement& s) { return s.key() == key; });
    if (found != m_entries.end()) {
        Statement statement = std::move(*found);
        m_entries.erase(found);
        return statement;
    }
    // SQLite sees the trimmed text, so the SQL and offset in an error refer to that text.
    Statement statement = prepare_statement(m_db, key, true);
    statement.set_key(std::string(key));
    return statement;
}

void StatementCache::put_back(Statement statement) noexcept {
    if (statement.empty()) return;
    sqlite3_reset(statement.get());
    // A reset keeps the bindings; without this call a later run with fewer values would reuse old
    // ones.
    sqlite3_clear_bindings(statement.get());
    m_entries.push_back(std::move(statement));
    while (m_entries.size() > capacity) m_entries.pop_front();
}

bool StatementCache::contains(std::string_view key) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [key](const Statement& s) { return s.key() == key; });
}

}  // namespace quor::db
