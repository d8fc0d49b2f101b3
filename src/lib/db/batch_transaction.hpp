#pragma once

struct sqlite3;

namespace quor::db {

/// A deferred transaction around one batch: begins when constructed, rolls back when
/// destroyed unless commit() succeeded.
class BatchTransaction {
public:
    /// Runs "BEGIN DEFERRED"; throws DatabaseError (for one, when a transaction is already open).
    explicit BatchTransaction(sqlite3* db);
    /// Rolls back an uncommitted transaction; never throws, since it runs while an error unwinds.
    ~BatchTransaction();
    BatchTransaction(const BatchTransaction&) = delete;
    BatchTransaction& operator=(const BatchTransaction&) = delete;

    /// Runs "COMMIT"; on failure rolls back and throws DatabaseError.
    void commit();

private:
    void end() noexcept;

    sqlite3* m_db;
    bool m_ended = false;
};

}  // namespace quor::db
