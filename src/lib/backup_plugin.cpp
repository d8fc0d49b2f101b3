/*
 * Answers the page's backup commands and makes a last backup when the program exits. The page
 * first attaches the open workspace; a run then copies the database into a hidden file, syncs and
 * checks it, gives it its name and records it. All commands but the one showing the folder do
 * their work on the task runner, where Jobs counts them so that on_exit can wait. In Service,
 * m_serial admits one backup or restore at a time, while m_mutex is held briefly for the
 * attachment and the last failure; where both are needed, m_serial is taken first. Failures travel
 * as BackupFailure and become the text of the reply.
 */
#include "lib/backup_plugin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <system_error>

#include "lib/app_state.hpp"
#include "lib/backup_folder.hpp"
#include "lib/db_commands.hpp"
#include "lib/log_plugin.hpp"
#include "lib/workspace_claim.hpp"
#include "platform/command_names.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

namespace quor {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::CommandDispatcher;
using platform::CommandReply;
using platform::CommandRequest;
using platform::get_command_arg;

namespace {

// The file of the open connection, as SQLite named it at open and as the system knows it now.
struct OpenFile {
    std::string path;
    // Device and inode stay 0 when the system cannot tell them, which same_file takes as unknown.
    backup::WorkspaceRecord record;
    // The permission bits, empty when they could not be read; make then leaves the copy's mode as
    // it is.
    std::optional<mode_t> mode;
};

// Name, identity and mode are gathered under one hold of the connection's lock, so another thread
// cannot switch the connection halfway. Answers nullopt when nothing is open or the database has
// no file name.
std::optional<OpenFile> open_file(AppState& state) {
    auto guard = state.connection.lock();
    if (!guard || !**guard) return std::nullopt;
    const char* name = (**guard)->main_file_name();
    if (!name || !*name) return std::nullopt;
    OpenFile file{name, {name}, std::nullopt};
    // The claim's descriptor is the file itself, also after it was moved or deleted.
    struct stat info {};
    const bool known = state.workspace_claim ? ::fstat(state.workspace_claim->descriptor(), &info) == 0
                                             : ::stat(name, &info) == 0;
    if (known) {
        file.record.device = info.st_dev;
        file.record.inode = info.st_ino;
        // Keeps the permission bits and drops those for the file type.
        file.mode = info.st_mode & 07777;
    }
    return file;
}

bool same_file(const backup::WorkspaceRecord& a, const backup::WorkspaceRecord& b) {
    // Two unknown records would otherwise be equal at 0 and 0. Testing `a` is enough, because the
    // comparison then rules out 0 in `b`.
    return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

std::string utc_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The remainder is the part of a second: 1700000000123 milliseconds leave 123, written as
    // ".123Z".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(millis));
    return full;
}

// The time zone of the process applies, so backup names and retention days follow the user's
// clock, while the "at" facts are in UTC.
std::tm local_time(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// Undoes std::tm's offsets: tm_year 126 and tm_mon 11 are December 2026.
std::chrono::year_month_day date_of(const std::tm& local) {
    return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
           std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

// Must run before the copy gets its final name; otherwise a power loss could leave a backup's name
// on data that never reached the disk. A descriptor opened for reading is enough for fsync to
// flush what others wrote.
void sync_file(const fs::path& path) {
    platform::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        throw backup::BackupFailure("the copy cannot be written to disk: " + platform::os_error_text(errno));
    }
}

// A folder or file name the page sends back as the list gave it: one name, nothing that leaves
// the backups folder.
bool plain_name(std::string_view name) {
    // A NUL is refused because c_str() would end the path there, and the system would see another
    // name than the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Commands still running on the runner, so that the end of the program can wait for them.
class Jobs {
public:
    void begin() {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    void end() {
        std::lock_guard lock(m_mutex);
        // Only the fall to zero wakes the waiter, since wait_idle asks for nothing else.
        if (--m_running == 0) m_idle.notify_all();
    }
    /// Answers false when some still run after `longest`.
    bool wait_idle(std::chrono::seconds longest) {
        std::unique_lock lock(m_mutex);
        // Returns at once when nothing runs, and the predicate guards against spurious wake-ups.
        return m_idle.wait_for(lock, longest, [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
};

}  // namespace

// The state and work behind the commands. Queued work holds it by shared_ptr, so it lives until
// the last command is done, even if the plugin goes first.
class BackupPlugin::Service {
public:
    Service(std::shared_ptr<AppState> state, fs::path root, backup::CopyPace pace)
        : m_state(std::move(state)), m_root(std::move(root)), m_pace(pace) {}

    struct Attachment {
        std::string id;
        bool enabled = true;
        int keep = 20;
        std::string summary_sql;
        // Left empty by the command; attach fills it from the open connection, so the page cannot
        // name another file.
        std::string path;
    };

    // Answers "taken" when the folder with this identifier belongs to another file that still
    // exists, as when a workspace file was copied together with its identifier. The earlier
    // attachment then stays as it was; run skips if its path is not the open file's.
    std::string attach(Attachment attachment) {
        if (!backup::valid_workspace_id(attachment.id)) throw backup::BackupFailure("not a workspace identifier");
        const auto file = open_file(*m_state);
        if (!file) throw backup::BackupFailure("no workspace is open");
        if (const auto folder = backup::find_folder(m_root, attachment.id)) {
            const auto recorded = backup::recorded_workspace(backup::read_index(*folder));
            struct stat there {};
            // All four conditions are needed. The same path or the same inode means it is the same
            // workspace, perhaps moved; a recorded path that is gone, or now leads to a different
            // inode, no longer has a claim to the folder.
            if (recorded && recorded->path != file->path && !same_file(*recorded, file->record) &&
                ::stat(recorded->path.c_str(), &there) == 0 &&
                same_file(*recorded, {recorded->path, there.st_dev, there.st_ino})) {
                return "taken";
            }
        }
        attachment.path = file->path;
        // Taken only now, so that the disk access above does not hold up list and the other users
        // of the mutex.
        std::lock_guard lock(m_mutex);
        m_attached = std::move(attachment);
        m_last_failure = nullptr;
        return "attached";
    }

    json run(const std::string& reason, bool only_if_changed) {
        std::lock_guard serial(m_serial);
        const auto attached = attachment();
        const auto file = open_file(*m_state);
        // Read after m_serial was obtained, because another workspace may have been opened during
        // the wait. A mismatch is answered as skipped and is not an error.
        if (!attached || !file || file->path != attached->path) return json{{"skipped", "not attached"}};
        try {
            json made = make(*attached, *file, reason, only_if_changed);
            // A skipped run proves nothing about backups working, so it leaves an earlier failure
            // on show.
            if (made.contains("made")) {
                std::lock_guard lock(m_mutex);
                if (m_attached && m_attached->path == attached->path) m_last_failure = nullptr;
            }
            return made;
        } catch (const backup::BackupFailure& e) {
            std::lock_guard lock(m_mutex);
            // A backup of a workspace open before is no failure of the one attached now.
            if (m_attached && m_attached->id == attached->id && m_attached->path == attached->path) {
                m_last_failure = {{"at", utc_stamp(std::chrono::system_clock::now())}, {"reason", e.what()}};
            }
            // The caller gets the failure as well; m_last_failure only keeps it for later lists.
            throw;
        }
    }

    // Does not take m_serial, so it answers even while a backup is running.
    json list() {
        const auto attached = attachment();
        json answer = {{"folder", nullptr}, {"backups", json::array()}};
        {
            std::lock_guard lock(m_mutex);
            answer["last_failure"] = m_last_failure;
        }
        if (!attached) return answer;
        if (const auto folder = backup::find_folder(m_root, attached->id)) {
            answer["folder"] = folder->filename().string();
            answer["backups"] = backup::list_backups(*folder);
        }
        return answer;
    }

    // Needs no attachment, so it also serves a workspace that is not open. The identifier's folder
    // comes first, then those recorded for the path; the first with a backup wins, and null means
    // none has one.
    json find(const std::string& path, const std::optional<std::string>& id) {
        std::vector<fs::path> folders;
        if (id && backup::valid_workspace_id(*id)) {
            if (auto folder = backup::find_folder(m_root, *id)) folders.push_back(std::move(*folder));
        }
        for (auto& folder : backup::folders_of_path(m_root, path)) folders.push_back(std::move(folder));
        for (const fs::path& folder : folders) {
            json backups = backup::list_backups(folder);
            if (!backups.empty()) return {{"folder", folder.filename().string()}, {"backups", std::move(backups)}};
        }
        return nullptr;
    }

    void restore(const std::string& folder, const std::string& file, const std::string& path) {
        // Both names come from the page. A backup's name has a fixed form without '/', so the file
        // needs no further test.
        if (!plain_name(folder) || !backup::parse_backup_name(file)) throw backup::BackupFailure("no such backup");
        const fs::path source = m_root / folder / file;
        std::lock_guard serial(m_serial);
        // Opened before anything else, so the contents stay readable for the copy even if another
        // process prunes the name meanwhile.
        platform::Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (from.get() < 0) throw backup::BackupFailure("it is no longer there");
        if (const auto open = open_file(*m_state)) {
            struct stat target {};
            // Compares device and inode instead of paths, so a link or another spelling of the
            // open workspace is recognised. A target that does not exist cannot be the open file.
            if (::stat(path.c_str(), &target) == 0 &&
                same_file(open->record, {path, target.st_dev, target.st_ino})) {
                throw backup::BackupFailure("the open workspace is never replaced by a backup; choose another name");
            }
        }
        // The restored file replaces whatever is at `path`: not a file another window has open.
        const auto held = m_state->claims->claim(path);
        // Checked before the target is touched: a damaged backup leaves the file at `path` as it
        // was. `held` keeps the claim until the function returns, so it covers the replacement
        // too.
        try {
            (void)backup::check_database_file(source.string());
        } catch (const backup::BackupFailure& e) {
            throw backup::BackupFailure("it is damaged (" + std::string(e.what()) + ")");
        }
        try {
            platform::replace_file(path, [&from](int to) { platform::copy_all(from.get(), to); });
        } catch (const std::system_error& e) {
            throw backup::BackupFailure(platform::file_error_text("write", path, e.code().value()));
        }
    }

    // Without an attachment or a folder of its own yet, the root is shown, made first if need be;
    // a failure to make it is ignored.
    fs::path folder_to_show() {
        const auto attached = attachment();
        if (attached) {
            if (auto folder = backup::find_folder(m_root, attached->id)) return *folder;
        }
        std::error_code ec;
        fs::create_directories(m_root, ec);
        return m_root;
    }

    void back_up_on_close() {
        const auto attached = attachment();
        // `enabled` is looked at only here; a run the page asks for goes ahead without it.
        if (!attached || !attached->enabled) return;
        try {
            (void)run(on_close_reason, true);
        } catch (const backup::BackupFailure& e) {
            platform::Logger::log(platform::LogLevel::Warn, log_target,
                                  std::string("the backup on close failed: ") + e.what());
        }
    }

    Jobs jobs;

private:
    // Hands out a copy, so callers work on without the mutex and an attach in between does not
    // change what they hold.
    std::optional<Attachment> attachment() {
        std::lock_guard lock(m_mutex);
        return m_attached;
    }

    // Makes one backup from start to finish; the caller holds m_serial. The copy gets a backup's
    // name only after it was synced and passed its check, so nothing half made is ever listed.
    json make(const Attachment& attached, const OpenFile& file, const std::string& reason, bool only_if_changed) {
        const fs::path folder = backup::prepare_folder(m_root, attached.id, fs::path(file.path).filename().string());
        if (only_if_changed) {
            const auto version = backup::open_database_version(*m_state);
            const json newest = backup::list_backups(folder);
            // Skips when both numbers match those of the newest backup: 57 changes and 120 pages
            // against 57 and 120 is unchanged, 58 is not. A fact the index lacks reads as null,
            // which equals no number, so a new backup is made.
            if (version && !newest.empty() && newest[0].value("changes", json()) == json(version->changes) &&
                newest[0].value("pages", json()) == json(version->pages)) {
                return {{"skipped", "unchanged"}};
            }
        }
        backup::remove_stale_copies(folder);
        const fs::path copy = backup::copy_path(folder);
        json facts;
        std::chrono::system_clock::time_point made;
        std::string name;
        // The temporary file exists from here on, so each way out by exception must delete it.
        // After place_backup has moved it, the unlink finds nothing and does no harm.
        try {
            // Passing the path makes the copy fail if another workspace was opened since run
            // looked.
            const auto version = backup::copy_open_database(*m_state, copy.string(), m_pace, file.path);
            // No more readable than the workspace itself.
            if (file.mode) (void)::chmod(copy.c_str(), *file.mode & 0666);
            sync_file(copy);
            std::optional<backup::Summary> summary;
            try {
                // A summary that cannot be had gives nullopt and only leaves out the counts; a
                // failed check ends the backup.
                summary = backup::check_database_file(copy.string(), attached.summary_sql);
            } catch (const backup::BackupFailure& e) {
                throw backup::BackupFailure("the copy failed its check (" + std::string(e.what()) + ")");
            }
            // One time serves the name, the "at" fact and the day for pruning, so the three cannot
            // fall on different sides of midnight.
            made = std::chrono::system_clock::now();
            // Taken after the slow copying and checking, so other windows wait only for the naming
            // and the index. It is held until record_backup is done.
            backup::FolderLock lock(folder);
            name = backup::place_backup(lock, folder, copy, local_time(made));
            facts = {{"file", name}, {"at", utc_stamp(made)}, {"reason", reason}};
            if (summary) {
                facts["chapters"] = summary->chapters;
                facts["words"] = summary->words;
            }
            // Without a version the facts lack both numbers, and the next run that looks for
            // changes makes a new backup.
            if (version) {
                facts["changes"] = version->changes;
                facts["pages"] = version->pages;
            }
            try {
                backup::record_backup(folder, facts, file.record, attached.keep, date_of(local_time(made)));
            } catch (const backup::BackupFailure&) {
                // The backup is in place and sound; only the facts the sheet shows of it are missing.
            }
        } catch (...) {
            ::unlink(copy.c_str());
            throw;
        }
        std::error_code ec;
        // Only for the reply: the index was written without it, and list_backups takes the size
        // from the disk.
        facts["size"] = fs::file_size(folder / name, ec);
        return {{"made", std::move(facts)}};
    }

    std::shared_ptr<AppState> m_state;
    fs::path m_root;
    backup::CopyPace m_pace;
    // Guards m_attached and m_last_failure. Never wait for m_serial while holding it, since run
    // locks them the other way round.
    std::mutex m_mutex;
    std::optional<Attachment> m_attached;
    // Null, or the time and reason of the last failed backup of the attached workspace; cleared by
    // attach and by a backup that succeeds.
    json m_last_failure;
    // One backup or restore at a time.
    std::mutex m_serial;
};

BackupPlugin::BackupPlugin(std::shared_ptr<AppState> state, std::shared_ptr<platform::FileScope> scope,
                           platform::TaskRunner runner, std::optional<fs::path> root,
                           platform::FolderViewer show_folder, backup::CopyPace pace)
    : m_state(std::move(state)),
      m_scope(std::move(scope)),
      m_runner(std::move(runner)),
      m_root(std::move(root)),
      m_show_folder(std::move(show_folder)),
      m_pace(pace) {}

BackupPlugin::~BackupPlugin() = default;

// Creates the service and registers the commands. The handlers capture shared pointers and copies,
// not the plugin itself.
void BackupPlugin::initialize(platform::PluginContext& context) {
    // The argument of value_or is evaluated in any case, so the data directory is looked up even
    // when a root was given.
    const fs::path root = m_root.value_or(platform::app_data_dir(context.context.config.identifier) / "backups");
    m_service = std::make_shared<Service>(m_state, root, m_pace);
    auto& dispatcher = context.dispatcher;

    // The work of a command on the runner; a backup's failure is the answer's text.
    const auto on_runner = [service = m_service, runner = m_runner](std::function<json()> work,
                                                                     CommandDispatcher::Reply done) {
        // Counted before it is queued, so that wait_idle also waits for work the runner has not
        // started.
        service->jobs.begin();
        runner(
            [service, work = std::move(work)]() -> CommandReply {
                // Its destructor lowers the count on each way out, including exceptions that
                // neither handler below catches.
                struct End {
                    Jobs& jobs;
                    ~End() { jobs.end(); }
                } end{service->jobs};
                try {
                    return CommandReply::ok(work());
                } catch (const backup::BackupFailure& e) {
                    return CommandReply::fail(e.what());
                } catch (const ClaimRefused& e) {
                    return CommandReply::fail(e.what());
                }
            },
            std::move(done));
    };

    dispatcher.add_plugin_command(commands::backup_attach, [service = m_service, on_runner](
                                                               const CommandRequest& request,
                                                               CommandDispatcher::Reply done) {
        // Arguments are read before anything is queued, so a bad one fails the command itself.
        // `keep` is clamped while still 64 bits wide, so the cast to int cannot wrap: 0 becomes 1
        // and 5000 becomes 1000.
        Service::Attachment attachment{get_command_arg<std::string>(request, "workspace_id"),
                                       get_command_arg<bool>(request, "enabled"),
                                       static_cast<int>(std::clamp<std::int64_t>(
                                           get_command_arg<std::int64_t>(request, "keep"), 1, 1000)),
                                       get_command_arg<std::string>(request, "summary_sql"),
                                       {}};
        on_runner([service, attachment = std::move(attachment)] { return json(service->attach(attachment)); },
                  std::move(done));
    });
    dispatcher.add_plugin_command(
        commands::backup_run,
        [service = m_service, on_runner](const CommandRequest& request, CommandDispatcher::Reply done) {
            std::string reason = get_command_arg<std::string>(request, "reason");
            const bool only_if_changed = get_command_arg<bool>(request, "only_if_changed");
            on_runner([service, reason = std::move(reason), only_if_changed] { return service->run(reason, only_if_changed); },
                      std::move(done));
        });
    dispatcher.add_plugin_command(commands::backup_list, [service = m_service, on_runner](
                                                             const CommandRequest&, CommandDispatcher::Reply done) {
        on_runner([service] { return service->list(); }, std::move(done));
    });
    dispatcher.add_plugin_command(
        commands::backup_find,
        [service = m_service, on_runner](const CommandRequest& request, CommandDispatcher::Reply done) {
            std::string path = get_command_arg<std::string>(request, "path");
            std::optional<std::string> id;
            // A missing identifier and an explicit null mean the same: search by path alone.
            if (const auto given = request.args.find("workspace_id"); given != request.args.end() && !given->is_null()) {
                id = get_command_arg<std::string>(request, "workspace_id");
            }
            on_runner([service, path = std::move(path), id = std::move(id)] { return service->find(path, id); },
                      std::move(done));
        });
    dispatcher.add_plugin_command(commands::backup_restore, [service = m_service, scope = m_scope, on_runner](
                                                                const CommandRequest& request,
                                                                CommandDispatcher::Reply done) {
        std::string folder = get_command_arg<std::string>(request, "folder");
        std::string file = get_command_arg<std::string>(request, "file");
        std::string path = get_command_arg<std::string>(request, "path");
        // The target must lie within what the file scope allows, and that is settled before the
        // job is queued. Folder and file are names below the backups root, which restore checks
        // itself.
        if (!scope->allows(path)) throw platform::CommandError(platform::forbidden_path_text(path));
        on_runner(
            [service, folder = std::move(folder), file = std::move(file), path = std::move(path)] {
                service->restore(folder, file, path);
                return json(nullptr);
            },
            std::move(done));
    });
    // Runs directly in the handler, not through on_runner, so Jobs does not count it.
    dispatcher.add_plugin_command(
        commands::backup_show_folder,
        [service = m_service, show = m_show_folder](const CommandRequest&, CommandDispatcher::Reply done) {
            if (!show) throw platform::CommandError("folders cannot be shown here");
            show(service->folder_to_show().string());
            done(CommandReply::ok(nullptr));
        });
}

// Waits for running commands first and then makes the closing backup on the calling thread, so the
// exit lasts as long as that backup. The function is noexcept, so an exception getting out would
// end the program; standard ones are logged instead.
void BackupPlugin::on_exit() noexcept {
    // There is no service if initialize never ran.
    if (!m_service) return;
    try {
        // A backup stuck on a disk that no longer answers must not keep the program (and the
        // workspace's claim) alive for good once its window is gone.
        if (!m_service->jobs.wait_idle(std::chrono::minutes(1))) {
            platform::Logger::log(platform::LogLevel::Warn, log_target, "a backup was still running when the program ended");
            // No closing backup in this case: it would have to wait for m_serial, which the stuck
            // job may still hold.
            return;
        }
        m_service->back_up_on_close();
    } catch (const std::exception& e) {
        platform::Logger::log(platform::LogLevel::Warn, log_target, std::string("the backup on close failed: ") + e.what());
    }
}

}  // namespace quor
