#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace quor::platform {

/// The files the user picked in a dialog during this run: the only paths the file commands may
/// touch. It starts empty, only grows, and is never saved.
class FileScope {
public:
    /// Allows exactly `path` for the rest of the run.
    void add_file(std::string path);

    /// True when `path` is, character for character, a path that was added. Other spellings of
    /// the same file ("a/../b", "//b", a symlink) are refused: only what the dialog answered is
    /// known to be the user's choice.
    bool allows(std::string_view path) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_files;
};

/// The refusal text for a path outside the scope.
std::string forbidden_path_text(std::string_view path);

}  // namespace quor::platform
