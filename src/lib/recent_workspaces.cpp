/*
 * Keeps a short list of opened workspaces, newest first, in a JSON file that running instances may
 * share, or in memory when no file is given. Changes go through RecentWorkspaces::change, which
 * locks the file's folder, reads the list afresh, edits it and writes it back. Lookups read the
 * file again without that lock. The plugin at the end answers the page from this list: the page
 * names an entry by id, and opening one adds its path to the picked files.
 */
#include "lib/recent_workspaces.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "lib/log_plugin.hpp"
#include "platform/command.hpp"
#include "platform/command_names.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

namespace quor {

namespace {

using Json = nlohmann::json;

// UTC time with milliseconds. strftime writes 19 characters up to the seconds and snprintf
// continues at that offset with 5 more, such as ".007Z", so with the terminator 25 of the 32 bytes
// are used.
std::string now_text() {
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03dZ", static_cast<int>(millis));
    return stamp;
}

std::string new_id() {
    static std::mt19937_64 random{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// A field's text; "" when it is missing or not a text.
std::string text_of(const Json& item, const char* key) {
    const auto field = item.find(key);
    return field != item.end() && field->is_string() ? field->get<std::string>() : "";
}

std::vector<RecentEntry> read_list(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = platform::read_whole_file(file.string());
    } catch (const std::system_error& e) {
        // A file that does not exist yet is normal on a first start and gives an empty list
        // without a log line.
        if (e.code().value() != ENOENT)
            platform::log_info(log_target, "recent list unreadable: " + std::string(e.what()));
        return {};
    }
    std::vector<RecentEntry> entries;
    // Parsing without exceptions turns broken text into a discarded value, which is not an object
    // and so ends in the log branch below.
    const Json list = Json::parse(bytes, nullptr, false);
    const auto workspaces = list.is_object() ? list.find("workspaces") : list.end();
    if (list.is_object() && workspaces != list.end() && workspaces->is_array()) {
        for (const Json& item : *workspaces) {
            if (!item.is_object()) continue;
            RecentEntry entry{text_of(item, "id"), text_of(item, "path"), text_of(item, "openedAt")};
            // Commands find an entry by id and need its path, so one lacking either is dropped; an
            // empty openedAt is kept.
            if (entry.id.empty() || entry.path.empty()) continue;
            entries.push_back(std::move(entry));
        }
    } else {
        platform::log_info(log_target, "recent list unreadable: not a list of workspaces in " + file.string());
    }
    return entries;
}

// dump throws on text that is not valid UTF-8, so a path with such bytes makes change log the
// failure before the file is touched.
std::string list_text(const std::vector<RecentEntry>& entries) {
    Json workspaces = Json::array();
    for (const RecentEntry& entry : entries) {
        workspaces.push_back({{"id", entry.id}, {"path", entry.path}, {"openedAt", entry.opened_at}});
    }
    return Json{{"workspaces", std::move(workspaces)}}.dump(2) + "\n";
}

/// Holds an exclusive lock on a folder while it lives: every instance changes the list under it.
class FolderLock {
public:
    // The folder is locked because the whole-file write renames a new file over the list: a lock
    // on the list itself would stay with the replaced file. flock blocks until the other holder is
    // done, and a wait interrupted by a signal is repeated.
    explicit FolderLock(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd.get() < 0) throw std::system_error(errno, std::generic_category(), "open " + folder.string());
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "lock " + folder.string());
        }
    }

private:
    platform::Descriptor m_fd;  // closing it drops the lock
};

}  // namespace

RecentWorkspaces::RecentWorkspaces(std::optional<std::filesystem::path> file, Mirror mirror)
    : m_file(std::move(file)), m_mirror(std::move(mirror)) {}

// Returns whether the callback changed the list and, with a file, whether that was saved: false
// from the callback writes nothing, and an exception is logged and becomes false. Without a file
// the callback edits m_memory directly, with no lock.
bool RecentWorkspaces::change(const std::function<bool(std::vector<RecentEntry>&)>& change) {
    if (!m_file) return change(m_memory);
    bool changed = false;
    try {
        std::filesystem::create_directories(m_file->parent_path());
        const FolderLock lock(m_file->parent_path());
        // Read under the lock, so that an entry another instance has just added is not lost when
        // the list is written back.
        std::vector<RecentEntry> entries = read_list(*m_file);
        changed = change(entries);
        if (changed) platform::write_whole_file(m_file->string(), list_text(entries));
    } catch (const std::exception& e) {
        platform::log_info(log_target, "recent list not saved: " + std::string(e.what()));
        return false;
    }
    return changed;
}

void RecentWorkspaces::record(const std::string& path) {
    change([&](std::vector<RecentEntry>& entries) {
        const auto same = std::ranges::find(entries, path, &RecentEntry::path);
        // A path already listed keeps its id, so an id the page holds stays good: recording C in
        // A, B, C gives C, A, B. The id is copied here because erase invalidates the iterator.
        RecentEntry entry{same == entries.end() ? new_id() : same->id, path, now_text()};
        if (same != entries.end()) entries.erase(same);
        entries.insert(entries.begin(), std::move(entry));
        if (entries.size() > recent_workspaces_kept) entries.resize(recent_workspaces_kept);
        return true;
    });
    // Runs after change has returned, so the folder's lock is no longer held, and also when the
    // list could not be saved.
    if (m_mirror) m_mirror(path);
}

bool RecentWorkspaces::remove(std::string_view id) {
    return change([&](std::vector<RecentEntry>& entries) {
        return std::erase_if(entries, [&](const RecentEntry& entry) { return entry.id == id; }) > 0;
    });
}

std::vector<RecentEntry> RecentWorkspaces::entries() const { return m_file ? read_list(*m_file) : m_memory; }

std::optional<std::string> RecentWorkspaces::path_of(std::string_view id) const {
    for (const RecentEntry& entry : entries()) {
        if (entry.id == id) return entry.path;
    }
    return std::nullopt;
}

std::string display_folder(const std::string& path, const std::string& home) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (home.empty() || home == "/") return folder;
    const std::string base = home.back() == '/' ? home.substr(0, home.size() - 1) : home;
    if (folder == base) return "~";
    // The slash keeps siblings apart: with home /home/u, /home/u/docs becomes ~/docs but
    // /home/user stays whole.
    if (folder.rfind(base + "/", 0) == 0) return "~" + folder.substr(base.size());
    return folder;
}

namespace {

/// The file's name without its ".quor", in any case.
std::string workspace_name(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    constexpr std::string_view extension = ".quor";
    // Strictly longer, so a file named just ".quor" keeps its name instead of showing as empty.
    if (name.size() > extension.size()) {
        const std::string tail = name.substr(name.size() - extension.size());
        if (std::ranges::equal(tail, extension,
                               [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            name.resize(name.size() - extension.size());
    }
    return name;
}

bool is_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void RecentPlugin::initialize(platform::PluginContext& context) {
    auto list = m_list;
    context.dispatcher.add_plugin_command(
        commands::recent_list, [list](const platform::CommandRequest&, platform::CommandDispatcher::Reply done) {
            const char* home = std::getenv("HOME");
            Json answer = Json::array();
            for (const RecentEntry& entry : list->entries()) {
                answer.push_back({{"id", entry.id},
                                  {"name", workspace_name(entry.path)},
                                  {"folder", display_folder(entry.path, home ? home : "")},
                                  {"openedAt", entry.opened_at},
                                  {"found", is_file(entry.path)}});
            }
            done(platform::CommandReply::ok(std::move(answer)));
        });
    context.dispatcher.add_plugin_command(
        commands::recent_open,
        [list, scope = m_scope](const platform::CommandRequest& request, platform::CommandDispatcher::Reply done) {
            const auto path = list->path_of(platform::get_command_arg<std::string>(request, "id"));
            if (!path) throw platform::CommandError(not_on_recent_list_text);
            // Granted before the answer goes out, so the page can use the path at once, and
            // granted even when the file is not found.
            scope->add_file(*path);
            done(platform::CommandReply::ok(Json{{"path", *path}, {"found", is_file(*path)}}));
        });
    context.dispatcher.add_plugin_command(commands::recent_remove, [list](const platform::CommandRequest& request,
                                                                          platform::CommandDispatcher::Reply done) {
        // The result is not looked at, so an unknown id is answered like a removed one.
        list->remove(platform::get_command_arg<std::string>(request, "id"));
        done(platform::CommandReply::ok());
    });
}

}  // namespace quor
