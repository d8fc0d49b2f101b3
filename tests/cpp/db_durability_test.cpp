// The order in which a commit reaches the disk, traced below SQLite: a VFS over the default one
// notes each file's syncs, and the default VFS's own system calls note the unlinks and the folders
// it opens (it opens a folder only to sync it).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_names.hpp"
#include "support/db_fixture.hpp"

namespace quor {
namespace {

using nlohmann::json;

// The list that note() appends to. It is null unless a CommitTrace is alive, so events outside a
// trace are dropped, and the test that made the list owns it.
std::vector<std::string>* g_events = nullptr;

void note(std::string event) {
    if (g_events) g_events->push_back(std::move(event));
}

std::string folder_of(const char* path) { return std::filesystem::path(path).parent_path().string(); }

// Set by CommitTrace before it registers its own VFS. These are globals because SQLite calls the
// plain functions below without any object that could carry them.
sqlite3_vfs* g_base = nullptr;
sqlite3_syscall_ptr g_base_unlink = nullptr;
sqlite3_syscall_ptr g_base_open_directory = nullptr;

// Notes the call before making it, so an unlink that fails is recorded too. The saved pointer has
// SQLite's generic function type and must be cast back to its real signature before the call.
int traced_unlink(const char* path) {
    note("unlink " + std::string(path));
    return reinterpret_cast<int (*)(const char*)>(g_base_unlink)(path);
}

// SQLite passes the path of a file inside the folder, not the folder itself, hence folder_of().
int traced_open_directory(const char* file, int* fd) {
    note("sync folder " + folder_of(file));
    return reinterpret_cast<int (*)(const char*, int*)>(g_base_open_directory)(file, fd);
}

// A file of the tracing VFS: its own header, then the default VFS's file.
struct TracedFile {
    // Must stay the first member: SQLite only knows the address of the header, and traced() casts
    // that address back to the whole struct.
    sqlite3_file header;
    // Allocated by traced_open when the open succeeds and deleted by the close method.
    std::string* name;
    // The default VFS's file starts right behind this struct, in the room that CommitTrace
    // reserves through szOsFile.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

TracedFile* traced(sqlite3_file* file) { return reinterpret_cast<TracedFile*>(file); }

// Version 1 of the methods: no shared memory and no memory mapping, which DELETE mode never uses.
const sqlite3_io_methods traced_methods = {
    1,
    [](sqlite3_file* f) {
        // The inner file is closed first, and its result is what SQLite gets. Only the name is
        // deleted, because the memory of the file object belongs to SQLite.
        const int rc = traced(f)->real()->pMethods->xClose(traced(f)->real());
        delete traced(f)->name;
        return rc;
    },
    [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
        return traced(f)->real()->pMethods->xRead(traced(f)->real(), out, n, at);
    },
    [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
        return traced(f)->real()->pMethods->xWrite(traced(f)->real(), in, n, at);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return traced(f)->real()->pMethods->xTruncate(traced(f)->real(), size); },
    [](sqlite3_file* f, int flags) {
        note("sync " + *traced(f)->name);
        return traced(f)->real()->pMethods->xSync(traced(f)->real(), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) {
        return traced(f)->real()->pMethods->xFileSize(traced(f)->real(), size);
    },
    [](sqlite3_file* f, int lock) { return traced(f)->real()->pMethods->xLock(traced(f)->real(), lock); },
    [](sqlite3_file* f, int lock) { return traced(f)->real()->pMethods->xUnlock(traced(f)->real(), lock); },
    [](sqlite3_file* f, int* out) { return traced(f)->real()->pMethods->xCheckReservedLock(traced(f)->real(), out); },
    [](sqlite3_file* f, int op, void* arg) {
        return traced(f)->real()->pMethods->xFileControl(traced(f)->real(), op, arg);
    },
    [](sqlite3_file* f) { return traced(f)->real()->pMethods->xSectorSize(traced(f)->real()); },
    [](sqlite3_file* f) { return traced(f)->real()->pMethods->xDeviceCharacteristics(traced(f)->real()); },
};

// Opens the inner file with g_base, not with the VFS passed in, and hands the name on unchanged,
// since SQLite may keep URI parameters behind its end.
int traced_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    TracedFile* own = traced(file);
    // SQLite calls the close method after a failed open if pMethods is set. Null prevents that, as
    // there would be no name to delete yet.
    own->header.pMethods = nullptr;
    const int rc = g_base->xOpen(g_base, name, own->real(), flags, out_flags);
    if (rc == SQLITE_OK && own->real()->pMethods) {
        // SQLite opens temporary files with a null name; they are recorded with an empty one.
        own->name = new std::string(name ? name : "");
        own->header.pMethods = &traced_methods;
    }
    return rc;
}

/// Makes the tracing VFS the default for the test's lifetime and records into `events`.
class CommitTrace {
public:
    explicit CommitTrace(std::vector<std::string>& events) {
        g_base = sqlite3_vfs_find(nullptr);
        // Copying the default VFS keeps its other methods, so deletes still run its code and reach
        // the replaced system calls.
        m_vfs = *g_base;
        m_vfs.zName = "quor-trace";
        // SQLite allocates this many bytes for each open file: the tracing header plus all that
        // the default VFS needs for its own.
        m_vfs.szOsFile = static_cast<int>(sizeof(TracedFile)) + g_base->szOsFile;
        m_vfs.xOpen = traced_open;
        m_vfs.pNext = nullptr;
        // Both originals must be fetched before they are replaced, or the traced functions would
        // end up calling themselves.
        g_base_unlink = g_base->xGetSystemCall(g_base, "unlink");
        g_base_open_directory = g_base->xGetSystemCall(g_base, "openDirectory");
        g_base->xSetSystemCall(g_base, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(traced_unlink));
        g_base->xSetSystemCall(g_base, "openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(traced_open_directory));
        // The 1 makes this VFS the default, so a connection opened without naming a VFS goes
        // through it.
        sqlite3_vfs_register(&m_vfs, 1);
        g_events = &events;
    }
    ~CommitTrace() {
        g_events = nullptr;
        sqlite3_vfs_unregister(&m_vfs);
        // A null pointer makes SQLite's Unix VFS put its built-in system call back.
        g_base->xSetSystemCall(g_base, "unlink", nullptr);
        g_base->xSetSystemCall(g_base, "openDirectory", nullptr);
    }
    // SQLite keeps the address of m_vfs while it is registered, so a copy would not be the
    // registered object.
    CommitTrace(const CommitTrace&) = delete;
    CommitTrace& operator=(const CommitTrace&) = delete;

private:
    sqlite3_vfs m_vfs{};
};

class DbDurabilityTest : public testing::DbCommands {};

TEST_F(DbDurabilityTest, SyncsTheFolderAfterEveryJournalUnlinkOfACommit) {
    // Declared outside the block below, so it outlives the trace that writes into it.
    std::vector<std::string> events;
    const std::string file = path("book.quor");
    const std::string journal = file + "-journal";
    const std::string folder = m_folder.string();
    {
        CommitTrace trace(events);
        ok(commands::db_open, {{"path", file}});
        run("CREATE TABLE chapters (id INTEGER PRIMARY KEY, content TEXT)");
        run("INSERT INTO chapters (content) VALUES ('null')");
        for (const char* text : {"one", "two", "three"}) run("UPDATE chapters SET content = ? WHERE id = 1", {text});
        ok(commands::db_run_batch,
           {{"statements",
             {"UPDATE chapters SET content = 'four' WHERE id = 1", "INSERT INTO chapters DEFAULT VALUES"}}});
    }
    // CREATE TABLE, INSERT, three UPDATEs and one batch: 1 + 1 + 3 + 1 = 6. The batch's two
    // statements share a single commit and so a single journal unlink.
    const int commits = 6;

    // The whole event list goes into each failure message, since one wrong neighbour says little
    // without the order around it.
    std::string trace_text;
    for (const auto& event : events) trace_text += "\n  " + event;
    int unlinks = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i] != "unlink " + journal) continue;
        ++unlinks;
        // Committed only once the unlink is on disk: the folder follows at once.
        ASSERT_LT(i + 1, events.size()) << "nothing after the last unlink:" << trace_text;
        EXPECT_EQ(events[i + 1], "sync folder " + folder) << "after unlink " << unlinks << ":" << trace_text;
        // The database's pages were on disk before the journal went.
        ASSERT_GE(i, 1u);
        EXPECT_EQ(events[i - 1], "sync " + file) << "before unlink " << unlinks << ":" << trace_text;
    }
    EXPECT_EQ(unlinks, commits) << trace_text;
}

}  // namespace
}  // namespace quor
