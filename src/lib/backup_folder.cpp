/*
 * Looks after the folders of finished backups: it finds or makes the folder of one workspace,
 * names backups by local time, thins out old ones and keeps a JSON index beside them. The file
 * names decide which backups exist and the index only adds facts, so a lost index costs details
 * and no backup. A new backup goes through prepare_folder, copy_path for a hidden temporary file,
 * place_backup and then record_backup, the last two under one FolderLock. A folder that cannot be
 * opened for a scan reads as empty, while a failure to make, lock, name or index something is
 * thrown as BackupFailure.
 */
#include "lib/backup_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

#include "lib/backup.hpp"
#include "platform/encoding.hpp"

namespace quor::backup {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* index_name = ".backups.json";
// Copies end in ".quor" too, but at index 4 this prefix has 'y' where a backup's name has '-', so
// parse_backup_name refuses them and neither listing nor pruning sees them.
constexpr const char* copy_prefix = ".copy-";
constexpr std::string_view extension = ".quor";
// A day of the backups kept one per day is this many days back at most (today is the first).
constexpr int kept_days = 14;
// A half-made copy this old belongs to no backup still running.
constexpr auto stale_copy_age = std::chrono::hours(1);
// Longest file name stem a folder takes, in bytes: room for the identifier within a name's limit.
constexpr std::size_t max_stem_bytes = 120;

[[noreturn]] void fail(const std::string& what, int error) {
    throw BackupFailure(what + ": " + platform::os_error_text(error));
}

// Takes bare ASCII digits, with no sign or space; leading zeros are fine ("07" is 7) and an empty
// text is no number.
std::optional<int> digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Does not check the date: 30 February gives a value whose ok() is false, which is how
// parse_backup_name finds it out.
std::chrono::year_month_day date_of(const Stamp& stamp) {
    return std::chrono::year{stamp.year} / std::chrono::month{static_cast<unsigned>(stamp.month)} /
           std::chrono::day{static_cast<unsigned>(stamp.day)};
}

// Only `text` is lowered, so `end` must be given in lower case: "Book.QUOR" ends with ".quor".
bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The folder's name for a workspace file: its name without ".quor", then the identifier. A name
// that would hide the folder loses its leading dots; a long one is cut at a character's start.
std::string folder_name(std::string_view file_name, std::string_view id) {
    std::string_view stem = file_name;
    if (ends_with_ignoring_case(stem, extension)) stem.remove_suffix(extension.size());
    while (!stem.empty() && stem.front() == '.') stem.remove_prefix(1);
    if (stem.size() > max_stem_bytes) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts
        // at byte 119, byte 120 is a continuation, so the cut moves back to 119 and the character
        // is dropped whole.
        std::size_t cut = max_stem_bytes;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem = stem.substr(0, cut);
    }
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    // With id "ab12", "Novel.quor" gives "Novel ab12", while ".quor" leaves no stem and gives just
    // "ab12"; find_folder knows both forms.
    return stem.empty() ? std::string(id) : std::string(stem) + " " + std::string(id);
}

// The names in `folder` that are backups' names, of regular files.
std::vector<std::string> backup_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // An entry whose type cannot be read counts as not regular and is left out. Callers rely
        // on each name returned here having a valid stamp.
        if (parse_backup_name(name) && entry.is_regular_file(ec)) names.push_back(name);
    }
    return names;
}

}  // namespace

std::string backup_file_name(const std::tm& local, int number) {
    char text[64];
    // std::tm counts years from 1900 and months from 0, so 126 and 11 are written as 2026-12. The
    // padding gives the fixed positions that parse_backup_name reads.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = text;
    if (number > 1) name += " (" + std::to_string(number) + ")";
    return name + std::string(extension);
}

// The inverse of backup_file_name and the gate for what may be listed, pruned or restored: a name
// that differs in form from what that function writes is not a backup.
std::optional<Stamp> parse_backup_name(std::string_view name) {
    // "YYYY-MM-DD HH.MM.SS", then " (N)" with N from 2, then ".quor".
    if (name.size() < 19 + extension.size() || !name.ends_with(extension)) return std::nullopt;
    const std::string_view when = name.substr(0, 19);
    // What lies between the time and the extension: " (2)" for the second backup of a second,
    // empty for the first.
    std::string_view rest = name.substr(19, name.size() - 19 - extension.size());
    constexpr std::string_view separators = "-- ..";
    constexpr std::size_t separator_at[] = {4, 7, 10, 13, 16};
    // Walks both lists together: '-' at 4 and 7, a space at 10, '.' at 13 and 16.
    for (std::size_t i = 0; i < 5; ++i) {
        if (when[separator_at[i]] != separators[i]) return std::nullopt;
    }
    Stamp stamp;
    const auto year = digits(when.substr(0, 4)), month = digits(when.substr(5, 2)), day = digits(when.substr(8, 2)),
               hour = digits(when.substr(11, 2)), minute = digits(when.substr(14, 2)),
               second = digits(when.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    stamp = Stamp{*year, *month, *day, *hour, *minute, *second, 1};
    // Second 60 is accepted because std::tm allows it for a leap second.
    if (!date_of(stamp).ok() || stamp.hour > 23 || stamp.minute > 59 || stamp.second > 60) return std::nullopt;
    if (!rest.empty()) {
        if (!rest.starts_with(" (") || !rest.ends_with(")")) return std::nullopt;
        // For " (12)", five characters long, this takes two characters from index 2, "12". For "
        // ()" it takes none, which digits refuses before rest[2] is looked at.
        const auto number = digits(rest.substr(2, rest.size() - 3));
        // " (1)" and " (02)" are refused, so that each stamp has one spelling only.
        if (!number || *number < 2 || rest[2] == '0') return std::nullopt;
        stamp.number = *number;
    }
    return stamp;
}

// Sorts the backups newest first and walks them once; one is pruned when it is neither among the
// first `keep` nor the newest of a recent day. With keep 1 and today the 18th, backups of the 18th
// at 10:00 and 09:00, the 17th at 20:00 and 08:00, and the 4th lose the 09:00, the 08:00 and the
// one of the 4th, whose age is 14.
std::vector<std::string> backups_to_prune(std::vector<std::string> names, int keep, std::chrono::year_month_day today) {
    std::vector<std::pair<Stamp, std::string>> backups;
    for (auto& name : names) {
        // Names that do not parse are dropped here and so can never be in the answer.
        if (auto stamp = parse_backup_name(name)) backups.emplace_back(*stamp, std::move(name));
    }
    std::ranges::sort(backups, std::greater<>());
    const std::size_t newest = static_cast<std::size_t>(std::max(keep, 1));
    std::set<std::chrono::year_month_day> days_kept;
    std::vector<std::string> pruned;
    for (std::size_t i = 0; i < backups.size(); ++i) {
        const auto day = date_of(backups[i].first);
        const auto age = (std::chrono::sys_days(today) - std::chrono::sys_days(day)).count();
        // The walk is newest first, so the first insert of a day is that day's newest backup.
        // Backups within `keep` insert their day as well, so the day does not hold a second one. A
        // date after today has a negative age and gets no place for its day.
        const bool newest_of_its_day = age >= 0 && age < kept_days && days_kept.insert(day).second;
        if (i >= newest && !newest_of_its_day) pruned.push_back(std::move(backups[i].second));
    }
    return pruned;
}

// These characters include no separator, dot or space, so an identifier can stand as a folder name
// or as the last word of one.
bool valid_workspace_id(std::string_view id) {
    return id.size() >= 4 && id.size() <= 32 &&
           std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<fs::path> find_folder(const fs::path& root, std::string_view id) {
    const std::string ending = " " + std::string(id);
    std::optional<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        // The space in `ending` keeps "ab12" from matching a folder "Novel cab12". Directory order
        // is unspecified, so of several matches the smallest path wins and repeated calls agree.
        if ((name == id || name.ends_with(ending)) && entry.is_directory(ec) && (!found || entry.path() < *found)) {
            found = entry.path();
        }
    }
    return found;
}

std::vector<fs::path> folders_of_path(const fs::path& root, const std::string& path) {
    std::vector<fs::path> folders;
    std::error_code ec;
    // SQLite records the file's full name with its links resolved; the page has the name it was given.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    // When the path cannot be resolved, the one given is compared alone.
    const std::string wanted = ec ? path : resolved.string();
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (!entry.is_directory(ec)) continue;
        // Reads the index of each folder in `root`; a folder without a usable record is passed
        // over.
        const auto workspace = recorded_workspace(read_index(entry.path()));
        if (workspace && (workspace->path == path || workspace->path == wanted)) folders.push_back(entry.path());
    }
    std::ranges::sort(folders);
    return folders;
}

fs::path prepare_folder(const fs::path& root, std::string_view id, std::string_view file_name) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) fail("the backups folder " + root.string() + " cannot be made", ec.value());
    const fs::path wanted = root / folder_name(file_name, id);
    if (const auto existing = find_folder(root, id)) {
        // Named after the file it now comes from; a name taken by something else keeps the old one.
        if (*existing == wanted || fs::exists(wanted, ec) || ::rename(existing->c_str(), wanted.c_str()) != 0) {
            return *existing;
        }
        return wanted;
    }
    // EEXIST counts as success, so two processes that both found no folder can go on with the same
    // one.
    if (::mkdir(wanted.c_str(), 0777) != 0 && errno != EEXIST) {
        fail("the folder " + wanted.string() + " cannot be made", errno);
    }
    return wanted;
}

json read_index(const fs::path& folder) {
    try {
        // With exceptions off, malformed text parses to a discarded value, which is no object. So
        // broken text, a top-level array and an unreadable file all end as the empty object below.
        json index = json::parse(platform::read_whole_file((folder / index_name).string()), nullptr, false);
        if (index.is_object()) return index;
    } catch (const std::system_error&) {
        // No index yet, or none that can be read: the backups are listed from their names.
    }
    return json::object();
}

std::optional<WorkspaceRecord> recorded_workspace(const json& index) {
    const auto workspace = index.find("workspace");
    if (workspace == index.end() || !workspace->is_object()) return std::nullopt;
    const auto path = workspace->find("path");
    const auto device = workspace->find("device");
    const auto inode = workspace->find("inode");
    // All three members must be there with the right type, since get would throw otherwise. A
    // partly filled record counts as none.
    if (path == workspace->end() || !path->is_string() || device == workspace->end() ||
        !device->is_number_unsigned() || inode == workspace->end() || !inode->is_number_unsigned()) {
        return std::nullopt;
    }
    return WorkspaceRecord{path->get<std::string>(), device->get<dev_t>(), inode->get<ino_t>()};
}

// Starts from the files on disk and looks up facts for each, so an index entry whose file is gone
// does not appear and a file without an entry still does.
json list_backups(const fs::path& folder) {
    std::map<std::string, json> facts;
    const json index = read_index(folder);
    if (const auto known = index.find("backups"); known != index.end() && known->is_array()) {
        for (const json& entry : *known) {
            if (entry.is_object() && entry.contains("file") && entry["file"].is_string()) {
                facts[entry["file"].get<std::string>()] = entry;
            }
        }
    }
    std::vector<std::pair<Stamp, json>> backups;
    for (const std::string& name : backup_names(folder)) {
        // A backup the index does not know is listed with its name and size alone.
        json entry = facts.contains(name) ? facts[name] : json{{"file", name}};
        std::error_code ec;
        const auto size = fs::file_size(folder / name, ec);
        // The file may have been deleted since the folder was read; it is then left out rather
        // than failing the list.
        if (ec) continue;
        entry["size"] = size;
        backups.emplace_back(*parse_backup_name(name), std::move(entry));
    }
    std::ranges::sort(backups, [](const auto& a, const auto& b) { return a.first > b.first; });
    json list = json::array();
    for (auto& backup : backups) list.push_back(std::move(backup.second));
    return list;
}

// The lock belongs to the open directory and ends when the descriptor is closed. flock is
// advisory: it holds off only those who take it too.
FolderLock::FolderLock(const fs::path& folder) : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd.get() < 0) fail("the folder " + folder.string() + " cannot be opened", errno);
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
        // A signal can interrupt the wait, which is then taken up again.
        if (errno != EINTR) fail("the folder " + folder.string() + " cannot be locked", errno);
    }
}

std::string place_backup(const FolderLock& lock, const fs::path& folder, const fs::path& temporary,
                         const std::tm& local) {
    // After the backups of this second that are there: a number freed by pruning is not taken
    // again, so that the later backup always sorts as the newer.
    const auto when = parse_backup_name(backup_file_name(local));
    // With the unnumbered backup and "(3)" of this second present, the number goes from 1 to 2 and
    // then to 4; the free 2 is skipped.
    int number = 1;
    for (const std::string& name : backup_names(folder)) {
        const auto stamp = parse_backup_name(name);
        if (stamp && std::tie(stamp->year, stamp->month, stamp->day, stamp->hour, stamp->minute, stamp->second) ==
                         std::tie(when->year, when->month, when->day, when->hour, when->minute, when->second)) {
            number = std::max(number, stamp->number + 1);
        }
    }
    // Goes round again only for EEXIST, when something the scan did not count, such as a
    // directory, has the name.
    for (;; ++number) {
        const std::string name = backup_file_name(local, number);
        // The new name is relative to the locked descriptor, so the backup lands in that directory
        // even if its path has been renamed meanwhile.
        int moved = ::renameat2(AT_FDCWD, temporary.c_str(), lock.descriptor(), name.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link refuses a taken name as well.
            moved = ::linkat(AT_FDCWD, temporary.c_str(), lock.descriptor(), name.c_str(), 0);
            // After the link the file has two names; the temporary one goes only once the final
            // one exists.
            if (moved == 0) ::unlink(temporary.c_str());
        }
        if (moved == 0) {
            // Make the new name itself durable; the file was synced before.
            if (::fsync(lock.descriptor()) != 0) fail("the folder " + folder.string() + " cannot be synced", errno);
            return name;
        }
        if (errno != EEXIST) fail("the backup cannot be named in " + folder.string(), errno);
    }
}

// Reads, changes and rewrites the index, so it needs the folder's lock, or two callers could lose
// each other's entries. `facts` must hold its "file" as a string.
void record_backup(const fs::path& folder, json facts, const WorkspaceRecord& workspace, int keep,
                   std::chrono::year_month_day today) {
    // The whole object is kept and only two of its members are replaced below, so other members
    // survive.
    json index = read_index(folder);
    for (const std::string& name : backups_to_prune(backup_names(folder), keep, today)) {
        // The backup just made stays, whatever the clock said of the others.
        if (name != facts["file"]) ::unlink((folder / name).c_str());
    }
    // The index keeps the facts of the backups that are still there, whoever removed the others.
    std::set<std::string> present;
    // Read again after the pruning: a file whose unlink failed is still present and so keeps its
    // facts.
    for (std::string& name : backup_names(folder)) present.insert(std::move(name));
    json backups = json::array();
    if (const auto known = index.find("backups"); known != index.end() && known->is_array()) {
        for (json& entry : *known) {
            // An older entry with the new backup's name is dropped, so that the name appears once.
            if (entry.is_object() && entry.contains("file") && entry["file"].is_string() &&
                entry["file"] != facts["file"] && present.contains(entry["file"].get<std::string>())) {
                backups.push_back(std::move(entry));
            }
        }
    }
    if (present.contains(facts["file"].get<std::string>())) backups.push_back(std::move(facts));
    index["backups"] = std::move(backups);
    index["workspace"] = {{"path", workspace.path}, {"device", workspace.device}, {"inode", workspace.inode}};
    try {
        platform::write_whole_file((folder / index_name).string(), index.dump(1));
    } catch (const std::system_error& e) {
        fail("the index of the backups in " + folder.string() + " cannot be written", e.code().value());
    }
}

void remove_stale_copies(const fs::path& folder) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.path().filename().string().starts_with(copy_prefix)) continue;
        const auto changed = entry.last_write_time(ec);
        // A copy whose time cannot be read is left alone, as is one dated in the future, whose age
        // comes out negative.
        if (!ec && now - changed > stale_copy_age) fs::remove(entry.path(), ec);
    }
}

// Draws random names until one is free. The file stays behind as the caller's to fill, and then to
// move or delete.
fs::path copy_path(const fs::path& folder) {
    for (;;) {
        const fs::path path = folder / (copy_prefix + platform::random_hex(8) + std::string(extension));
        // Made here, so that no other copy can take the same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) fail("a copy cannot be made in " + folder.string(), errno);
    }
}

}  // namespace quor::backup
