/*
 * Prepares a replacement beside a picked file and later either renames it into place or deletes
 * it. Staging creates and fills the new file, then records its path with the target and the hold;
 * commit and discard accept only a recorded path and remove the record once they succeed. The
 * command callbacks share one FileStaging, and its mutex guards the record because the runner may
 * execute their tasks on different threads.
 */
#include "platform/file_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/command.hpp"
#include "platform/command_names.hpp"
#include "platform/files.hpp"

namespace quor::platform {

namespace {

[[noreturn]] void system_failure(const char* action, const std::string& path, const std::string& text) {
    throw CommandError(std::string("failed to ") + action + " file at path: " + path + " with error: " + text);
}

// Durability of a file's bytes or of a folder's entries; a failure is the system's text.
int sync_path(const std::string& path, int flags) {
    // Opening is enough to flush data written earlier through other descriptors, since fsync works
    // on the file and not on the descriptor.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    // The error is saved before the close, which could overwrite errno.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// "/home/a.txt" gives "/home"; a bare "a.txt" has no parent and gives ".", because an empty path
// cannot be opened.
std::string folder_of(const std::string& file) {
    const std::filesystem::path path(file);
    return path.has_parent_path() ? path.parent_path().string() : ".";
}

}  // namespace

std::string FileStaging::stage(const std::string& path, std::shared_ptr<const void> hold) {
    // Resolved first, so that the staged file lies in the folder of the real target; a rename
    // works only within one file system.
    const std::string target = replaced_file(path);
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) system_failure("stage", path, std::strerror(EISDIR));
    const std::string staged = temporary_path_beside(target);
    // A name nobody has used: the copy never lands on something that was there.
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) system_failure("stage", path, std::strerror(errno));
    ::close(fd);
    if (exists) {
        std::error_code error;
        // The exclusive open above has already created the file, so without overwrite_existing the
        // copy would fail.
        std::filesystem::copy_file(target, staged, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            ::unlink(staged.c_str());
            system_failure("stage", path, error.message());
        }
        // Best effort, as for a whole-file write: a file system without owners keeps its own.
        (void)::chown(staged.c_str(), info.st_uid, info.st_gid);
    }
    // Recorded only once the file is complete, so commit cannot reach a half-made copy. The lock
    // is not needed during the copy, as nobody else knows the name yet.
    std::lock_guard lock(m_mutex);
    m_staged.emplace(staged, Staged{target, std::move(hold)});
    return staged;
}

// The caller must hold m_mutex. It is not locked here because commit and discard already hold it
// and it is not recursive.
std::string FileStaging::target_of(const std::string& staged) const {
    const auto it = m_staged.find(staged);
    if (it == m_staged.end()) throw CommandError(forbidden_path_text(staged));
    return it->second.target;
}

void FileStaging::commit(const std::string& staged) {
    // Held to the end, so a second commit or discard of the same file waits and then finds no
    // record.
    std::lock_guard lock(m_mutex);
    // A copy, since the record that owns the string is erased before the folder is flushed.
    const std::string target = target_of(staged);
    // Flushed before the rename; otherwise a power loss could leave the target's name on content
    // that never reached the disk.
    if (int error = sync_path(staged, O_RDONLY)) system_failure("replace", target, std::strerror(error));
    if (::rename(staged.c_str(), target.c_str()) != 0) system_failure("replace", target, std::strerror(errno));
    // Also gives up the hold. After a failure above the record stays, so the file remains held and
    // can be tried again or discarded.
    m_staged.erase(staged);
    // Make the rename itself durable; the file is complete either way, so a failure is not reported.
    (void)sync_path(folder_of(target), O_RDONLY | O_DIRECTORY);
}

void FileStaging::discard(const std::string& staged) {
    std::lock_guard lock(m_mutex);
    (void)target_of(staged);
    // A missing file must not stop here, or its record and its hold would stay for the rest of the
    // run.
    if (::unlink(staged.c_str()) != 0 && errno != ENOENT) system_failure("remove", staged, std::strerror(errno));
    m_staged.erase(staged);
}

void add_file_staging_commands(CommandDispatcher& dispatcher, std::shared_ptr<FileScope> scope, TaskRunner run,
                               ReplacementHold hold) {
    auto staging = std::make_shared<FileStaging>();
    dispatcher.add_plugin_command(
        commands::fs_stage, [scope, staging, run, hold](const CommandRequest& request, CommandDispatcher::Reply done) {
            std::string path = get_command_arg<std::string>(request, "path");
            if (!scope->allows(path)) throw CommandError(forbidden_path_text(path));
            // Called outside the task, so a refusal is thrown from the command itself and no
            // staged file is made.
            std::shared_ptr<const void> held = hold ? hold(path) : nullptr;
            run([staging, path = std::move(path),
                 held = std::move(held)]() mutable { return CommandReply::ok(staging->stage(path, std::move(held))); },
                std::move(done));
        });
    // A command on a file staged before ({path}).
    const auto add_staged_command = [&](std::string_view name, void (FileStaging::*action)(const std::string&)) {
        dispatcher.add_plugin_command(
            name, [staging, run, action](const CommandRequest& request, CommandDispatcher::Reply done) {
                // The scope is not asked here, since it knows only picked paths; target_of does
                // the refusing, inside the task.
                std::string path = get_command_arg<std::string>(request, "path");
                run(
                    [staging, action, path = std::move(path)] {
                        ((*staging).*action)(path);
                        return CommandReply::ok();
                    },
                    std::move(done));
            });
    };
    add_staged_command(commands::fs_commit_staged, &FileStaging::commit);
    add_staged_command(commands::fs_discard_staged, &FileStaging::discard);
}

}  // namespace quor::platform
