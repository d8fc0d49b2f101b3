/*
 * Keeps the picked paths in a mutex-guarded set and compares whole strings, so allowing "/a/b"
 * allows neither "/a" nor "/a/b/c".
 */
#include "platform/file_scope.hpp"

namespace quor::platform {

void FileScope::add_file(std::string path) {
    std::lock_guard lock(m_mutex);
    m_files.insert(std::move(path));
}

bool FileScope::allows(std::string_view path) const {
    std::lock_guard lock(m_mutex);
    return m_files.find(path) != m_files.end();
}

std::string forbidden_path_text(std::string_view path) { return "forbidden path: " + std::string(path); }

}  // namespace quor::platform
