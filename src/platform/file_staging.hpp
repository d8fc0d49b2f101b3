#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatcher.hpp"
#include "platform/file_access.hpp"
#include "platform/file_scope.hpp"

namespace quor::platform {

/// Files made beside a picked file so that other parts of the host can fill them (the database
/// connection builds a workspace in one) before they replace the picked file in one rename.
/// Only a file staged here during this run can be moved or removed, and only onto the file it
/// was staged for, so the page gains no way to rename or delete anything else.
class FileStaging {
public:
    /// Makes a new hidden file in the folder of `path` (of the file a symbolic link there points
    /// to): a copy of that file, with its mode, when it exists; empty otherwise. Answers its path.
    /// `hold` is kept until the staged file is committed or discarded.
    /// Throws CommandError "failed to stage file at path: <path> with error: <system text>".
    std::string stage(const std::string& path, std::shared_ptr<const void> hold = nullptr);

    /// Flushes the staged file and renames it over the file it was staged for. Throws
    /// CommandError "forbidden path: <staged>" for a file not staged here (or already
    /// committed or discarded), or "failed to replace file at path: ..." when the system refuses;
    /// the staged file then stays and can still be discarded.
    void commit(const std::string& staged);

    /// Removes the staged file (one that is already gone counts as removed). Throws
    /// CommandError "forbidden path: <staged>" for a file not staged here.
    void discard(const std::string& staged);

private:
    std::string target_of(const std::string& staged) const;

    struct Staged {
        std::string target;                ///< the file it replaces
        std::shared_ptr<const void> hold;  ///< kept from others until the replacement is over
    };

    mutable std::mutex m_mutex;
    std::map<std::string, Staged, std::less<>> m_staged;  ///< by the staged file's path
};

/// Adds "fs:stage" ({path}: a picked path; answers the staged file's path), "fs:commit_staged"
/// and "fs:discard_staged" ({path}: a staged file's path), their file work done by `run`. The
/// picked file is held with `hold` (on the main loop, before any file work) until its staged
/// file is committed or discarded; a refusal of `hold` is the answer of "fs:stage".
void add_file_staging_commands(CommandDispatcher& dispatcher, std::shared_ptr<FileScope> scope, TaskRunner run,
                               ReplacementHold hold);

}  // namespace quor::platform
