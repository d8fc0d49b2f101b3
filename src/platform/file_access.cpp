#include "platform/file_access.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/command.hpp"
#include "platform/file_staging.hpp"

namespace quor::platform {

namespace {

using Json = nlohmann::json;

[[noreturn]] void system_failure(const char* action, const std::string& path, int error) {
    throw CommandError(std::string("failed to ") + action + " file at path: " + path +
                       " with error: " + std::strerror(error));
}

// Closes a descriptor on every path out; errors of a close that matters are checked by hand.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    /// Closes now; returns the errno of a failed close, 0 on success.
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Writes everything; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string random_suffix() {
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto now = static_cast<unsigned long>(g_get_monotonic_time());
        std::memcpy(bytes, &now, sizeof bytes);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

std::string read_whole_file(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) system_failure("read", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) system_failure("read", path, errno);
    if (S_ISDIR(info.st_mode)) system_failure("read", path, EISDIR);
    std::string bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            system_failure("read", path, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string replaced_file(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    // Replace what the link points at, not the link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

std::string temporary_path_beside(const std::string& file) {
    const std::filesystem::path file_path(file);
    const std::filesystem::path folder = file_path.has_parent_path() ? file_path.parent_path() : ".";
    return (folder / ("." + file_path.filename().string() + ".tmp-" + random_suffix())).string();
}

void write_whole_file(const std::string& path, std::string_view bytes) {
    const std::string target = replaced_file(path);
    struct stat info {};
    const bool existed = ::stat(target.c_str(), &info) == 0;
    const std::filesystem::path target_path(target);
    const std::filesystem::path folder = target_path.has_parent_path() ? target_path.parent_path() : ".";
    const std::string temporary = temporary_path_beside(target);

    // 0666 lets the umask decide for a new file, as a plain create would.
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) system_failure("write", path, errno);
    const auto give_up = [&](int error) {
        fd.close();
        ::unlink(temporary.c_str());
        system_failure("write", path, error);
    };
    if (existed && S_ISREG(info.st_mode)) {
        // Best effort: a file system without owners or modes keeps its own.
        (void)::fchmod(fd.get(), info.st_mode & 07777);
        (void)::fchown(fd.get(), info.st_uid, info.st_gid);
    }
    if (int error = write_all(fd.get(), bytes)) give_up(error);
    if (::fsync(fd.get()) != 0) give_up(errno);
    if (int error = fd.close()) {
        ::unlink(temporary.c_str());
        system_failure("write", path, error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        system_failure("write", path, error);
    }
    // Make the rename itself durable; the file is complete either way, so a failure is not reported.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
}

TaskRunner inline_runner() {
    return [](std::function<CommandReply()> work, CommandDispatcher::Reply done) { done(work()); };
}

TaskRunner worker_runner() {
    return [](std::function<CommandReply()> work, CommandDispatcher::Reply done) {
        struct Finished {
            CommandDispatcher::Reply done;
            CommandReply reply;
        };
        std::thread([work = std::move(work), done = std::move(done)]() mutable {
            // An exception must not leave the thread (that ends the process): it is the answer.
            CommandReply reply;
            try {
                reply = work();
            } catch (const std::exception& e) {
                reply = CommandReply::fail(e.what());
            } catch (...) {
                reply = CommandReply::fail("command failed with an unknown error");
            }
            auto* finished = new Finished{std::move(done), std::move(reply)};
            // An idle source, not g_main_context_invoke: that runs the answer right here on the
            // worker whenever the loop is not running at this moment.
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* f = static_cast<Finished*>(data);
                    f->done(std::move(f->reply));
                    return G_SOURCE_REMOVE;
                },
                finished, [](gpointer data) { delete static_cast<Finished*>(data); });
        }).detach();
    };
}

struct FilePlugin::Handles {
    std::mutex mutex;
    std::map<std::int64_t, std::shared_ptr<Descriptor>> open;
    std::int64_t next_id = 1;
};

FilePlugin::FilePlugin(std::shared_ptr<FileScope> scope, TaskRunner runner)
    : m_scope(std::move(scope)), m_runner(std::move(runner)), m_handles(std::make_shared<Handles>()) {}

FilePlugin::~FilePlugin() = default;

namespace {

// The command's `path`, refused unless the user picked it in a dialog during this run.
std::string scoped_path(const CommandRequest& request, const FileScope& scope) {
    std::string path = get_command_arg<std::string>(request, "path");
    if (!scope.allows(path)) throw CommandError(forbidden_path_text(path));
    return path;
}

void no_options(const CommandRequest& request) {
    const auto it = request.args.find("options");
    if (it == request.args.end() || it->is_null() || (it->is_object() && it->empty())) return;
    throw CommandError(invalid_args_text(request.name, "options", "no options are supported"));
}

std::string_view raw_body(const CommandRequest& request) {
    if (!request.body) {
        throw CommandError("command `" + std::string(request.name) + "` takes its bytes as the raw request body");
    }
    return *request.body;
}

bool flag(const Json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t resource_id(const CommandRequest& request) {
    const auto it = request.args.find("rid");
    if (it == request.args.end() || !it->is_number_integer()) {
        throw CommandError(invalid_args_text(request.name, "rid", "expected an integer resource id"));
    }
    return it->get<std::int64_t>();
}

}  // namespace

void FilePlugin::initialize(PluginContext& context) {
    std::shared_ptr<FileScope> scope = m_scope;
    TaskRunner run = m_runner;
    std::shared_ptr<Handles> handles = m_handles;
    CommandDispatcher& dispatcher = context.dispatcher;

    dispatcher.add_plugin_command(
        "fs:read_file", [scope, run](const CommandRequest& request, CommandDispatcher::Reply done) {
            std::string path = scoped_path(request, *scope);
            no_options(request);
            run(
                [path = std::move(path)] {
                    const std::string bytes = read_whole_file(path);
                    return CommandReply::ok(Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end())));
                },
                std::move(done));
        });

    dispatcher.add_plugin_command("fs:write_file",
                                  [scope, run](const CommandRequest& request, CommandDispatcher::Reply done) {
                                      std::string path = scoped_path(request, *scope);
                                      no_options(request);
                                      // Copied: the request's body lives only during this call.
                                      std::string bytes(raw_body(request));
                                      run(
                                          [path = std::move(path), bytes = std::move(bytes)] {
                                              write_whole_file(path, bytes);
                                              return CommandReply::ok();
                                          },
                                          std::move(done));
                                  });

    dispatcher.add_plugin_command(
        "fs:exists", [scope, run](const CommandRequest& request, CommandDispatcher::Reply done) {
            std::string path = scoped_path(request, *scope);
            run(
                [path = std::move(path)] {
                    struct stat info {};
                    if (::stat(path.c_str(), &info) == 0) return CommandReply::ok(true);
                    if (errno == ENOENT || errno == ENOTDIR) return CommandReply::ok(false);
                    return CommandReply::fail("failed to check path: " + path + " with error: " + std::strerror(errno));
                },
                std::move(done));
        });

    dispatcher.add_plugin_command(
        "fs:open", [scope, handles](const CommandRequest& request, CommandDispatcher::Reply done) {
            const std::string path = scoped_path(request, *scope);
            const auto it = request.args.find("options");
            const Json options = it != request.args.end() && it->is_object() ? *it : Json::object();
            const bool append = flag(options, "append");
            const bool write = flag(options, "write") || append;
            const bool read = flag(options, "read") || !write;
            int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
            if (append) flags |= O_APPEND;
            if (flag(options, "truncate")) flags |= O_TRUNC;
            if (flag(options, "create")) flags |= O_CREAT;
            if (flag(options, "createNew")) flags |= O_CREAT | O_EXCL;
            const int fd = ::open(path.c_str(), flags, 0666);
            if (fd < 0) system_failure("open", path, errno);
            std::lock_guard lock(handles->mutex);
            const std::int64_t id = handles->next_id++;
            handles->open.emplace(id, std::make_shared<Descriptor>(fd));
            done(CommandReply::ok(id));
        });

    dispatcher.add_plugin_command(
        "fs:write", [handles, run](const CommandRequest& request, CommandDispatcher::Reply done) {
            const std::int64_t id = resource_id(request);
            std::shared_ptr<Descriptor> fd;
            {
                std::lock_guard lock(handles->mutex);
                const auto found = handles->open.find(id);
                if (found == handles->open.end())
                    throw CommandError("resource id " + std::to_string(id) + " is invalid");
                fd = found->second;
            }
            std::string bytes(raw_body(request));
            run(
                [fd, bytes = std::move(bytes)] {
                    if (int error = write_all(fd->get(), bytes)) {
                        return CommandReply::fail(std::string("failed to write through a file handle with error: ") +
                                                  std::strerror(error));
                    }
                    return CommandReply::ok(bytes.size());
                },
                std::move(done));
        });

    add_file_staging_commands(dispatcher, scope, run);

    // The only resources this host hands out are file handles.
    dispatcher.add_plugin_command("resources:close",
                                  [handles](const CommandRequest& request, CommandDispatcher::Reply done) {
                                      const std::int64_t id = resource_id(request);
                                      std::lock_guard lock(handles->mutex);
                                      if (handles->open.erase(id) == 0)
                                          throw CommandError("resource id " + std::to_string(id) + " is invalid");
                                      done(CommandReply::ok());
                                  });
}

}  // namespace quor::platform
