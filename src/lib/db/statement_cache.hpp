#pragma once

#include <cstddef>
#include <list>
#include <string_view>

#include "lib/db/statement.hpp"

namespace quor::db {

/// Prepared statements of one connection keyed by their SQL text trimmed of Unicode white
/// space, the least recently put back evicted beyond `capacity`.
class StatementCache {
public:
    static constexpr std::size_t capacity = 16;

    explicit StatementCache(sqlite3* db) : m_db(db) {}

    /// The statement for `sql`, out of the cache or freshly prepared with the persistent hint.
    /// Throws DatabaseError from the preparation; the cache is then unchanged.
    Statement take(std::string_view sql);

    /// Returns a statement taken from this cache: reset, bindings cleared, newest entry.
    /// An empty statement is dropped.
    void put_back(Statement statement) noexcept;

    std::size_t size() const { return m_entries.size(); }
    bool contains(std::string_view key) const;

private:
    sqlite3* m_db;
    std::list<Statement> m_entries;  ///< oldest first
};

/// A statement taken from a cache for one command; goes back on every path out of the scope.
class CachedStatement {
public:
    CachedStatement(StatementCache& cache, std::string_view sql) : m_cache(cache), m_statement(cache.take(sql)) {}
    ~CachedStatement() { m_cache.put_back(std::move(m_statement)); }
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    Statement& operator*() { return m_statement; }
    Statement* operator->() { return &m_statement; }

private:
    StatementCache& m_cache;
    Statement m_statement;
};

}  // namespace quor::db
