/*
 * Registers the page's file commands on the dispatcher. A command that takes a path first checks
 * it against the scope, then most of them pass the disk work to the task runner together with the
 * reply callback; opening and closing a handle finish within the call. Open files sit in a
 * mutex-guarded table shared by the open, write and close commands, so the page holds a number and
 * never the descriptor itself. Bad arguments and refused paths are thrown as CommandError before
 * any file is touched.
 */
#include "platform/file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/command.hpp"
#include "platform/command_names.hpp"
#include "platform/file_staging.hpp"
#include "platform/files.hpp"

namespace quor::platform {

namespace {

using Json = nlohmann::json;

// Takes the error number by value, so errno is read at the call, before building the text can
// change it.
[[noreturn]] void system_failure(const char* action, const std::string& path, int error) {
    throw CommandError(file_error_text(action, path, error));
}

// The whole-file read and write with the facility's error texts.
std::string read_file_or_fail(const std::string& path) {
    // The code can be passed on as an errno value because read_whole_file throws its system errors
    // in the generic category.
    try {
        return read_whole_file(path);
    } catch (const std::system_error& e) {
        system_failure("read", path, e.code().value());
    }
}

void write_file_or_fail(const std::string& path, std::string_view bytes) {
    // Only system errors get the facility's text; another exception, such as the runtime_error of
    // random_hex, passes through unchanged.
    try {
        write_whole_file(path, bytes);
    } catch (const std::system_error& e) {
        system_failure("write", path, e.code().value());
    }
}

}  // namespace

// Held through a shared_ptr that the command callbacks copy, so the table lives as long as any of
// them does, whatever happens to the plugin object.
struct FilePlugin::Handles {
    // Guards both `open` and `next_id`.
    std::mutex mutex;
    // The descriptors are shared so that a write in progress can keep one alive after its entry is
    // gone.
    std::map<std::int64_t, std::shared_ptr<Descriptor>> open;
    // Only counts up, so the id of a closed handle does not come to mean a file opened later.
    std::int64_t next_id = 1;
};

FilePlugin::FilePlugin(std::shared_ptr<FileScope> scope, TaskRunner runner, ReplacementHold hold)
    : m_scope(std::move(scope)),
      m_runner(std::move(runner)),
      m_hold(std::move(hold)),
      m_handles(std::make_shared<Handles>()) {}

FilePlugin::~FilePlugin() = default;

namespace {

// The command's `path`, refused unless the user picked it in a dialog during this run.
std::string scoped_path(const CommandRequest& request, const FileScope& scope) {
    std::string path = get_command_arg<std::string>(request, "path");
    if (!scope.allows(path)) throw CommandError(forbidden_path_text(path));
    return path;
}

// A missing, null or empty-object `options` passes. Anything else, such as {"append": true} or an
// array, is refused rather than ignored, so the page cannot believe that an option took effect.
void no_options(const CommandRequest& request) {
    const auto it = request.args.find("options");
    if (it == request.args.end() || it->is_null() || (it->is_object() && it->empty())) return;
    throw CommandError(invalid_args_text(request.name, "options", "no options are supported"));
}

// Returns a view into the request, not a copy, so it must not be kept past the call.
std::string_view raw_body(const CommandRequest& request) {
    if (!request.body) {
        throw CommandError("command `" + std::string(request.name) + "` takes its bytes as the raw request body");
    }
    return *request.body;
}

// A missing key or a value of another type counts as false: {"append": 1} does not append. The
// type test has to come before get<bool>(), which throws for a value that is not a boolean.
bool flag(const Json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// Accepts JSON integers only: 3 passes, while 3.0 and "3" are refused. Whether the id is known is
// left to the caller's lookup.
std::int64_t resource_id(const CommandRequest& request) {
    const auto it = request.args.find("rid");
    if (it == request.args.end() || !it->is_number_integer()) {
        throw CommandError(invalid_args_text(request.name, "rid", "expected an integer resource id"));
    }
    return it->get<std::int64_t>();
}

}  // namespace

void FilePlugin::initialize(PluginContext& context) {
    // The members are copied into locals so that the callbacks capture shared values instead of
    // `this`.
    std::shared_ptr<FileScope> scope = m_scope;
    TaskRunner run = m_runner;
    std::shared_ptr<Handles> handles = m_handles;
    CommandDispatcher& dispatcher = context.dispatcher;

    dispatcher.add_plugin_command(
        commands::fs_read_file, [scope, run](const CommandRequest& request, CommandDispatcher::Reply done) {
            // The checks run before the task is handed over, so a refused path never reaches the
            // runner.
            std::string path = scoped_path(request, *scope);
            no_options(request);
            run(
                [path = std::move(path)] {
                    const std::string bytes = read_file_or_fail(path);
                    // The reply carries the content as binary JSON, not as a string, so bytes that
                    // are not valid UTF-8 survive.
                    return CommandReply::ok(Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end())));
                },
                std::move(done));
        });

    dispatcher.add_plugin_command(commands::fs_write_file,
                                  [scope, run](const CommandRequest& request, CommandDispatcher::Reply done) {
                                      std::string path = scoped_path(request, *scope);
                                      no_options(request);
                                      // Copied: the request's body lives only during this call.
                                      std::string bytes(raw_body(request));
                                      run(
                                          [path = std::move(path), bytes = std::move(bytes)] {
                                              write_file_or_fail(path, bytes);
                                              return CommandReply::ok();
                                          },
                                          std::move(done));
                                  });

    dispatcher.add_plugin_command(
        commands::fs_exists, [scope, run](const CommandRequest& request, CommandDispatcher::Reply done) {
            std::string path = scoped_path(request, *scope);
            run(
                [path = std::move(path)] {
                    struct stat info {};
                    if (::stat(path.c_str(), &info) == 0) return CommandReply::ok(true);
                    // ENOTDIR means that a part of the path before the last is not a folder, so
                    // the file cannot exist. Other errors, such as a folder that may not be
                    // searched, leave the question open and are answered as a failure instead of
                    // false.
                    if (errno == ENOENT || errno == ENOTDIR) return CommandReply::ok(false);
                    return CommandReply::fail("failed to check path: " + path + " with error: " + std::strerror(errno));
                },
                std::move(done));
        });

    dispatcher.add_plugin_command(
        commands::fs_open, [scope, handles](const CommandRequest& request, CommandDispatcher::Reply done) {
            const std::string path = scoped_path(request, *scope);
            const auto it = request.args.find("options");
            // Unlike no_options, this treats an `options` that is not an object as if none were
            // given, which opens the file for reading.
            const Json options = it != request.args.end() && it->is_object() ? *it : Json::object();
            const bool append = flag(options, "append");
            // Appending implies writing, and reading is the default only when nothing asks to
            // write. So {} gives O_RDONLY, {"append": true} gives O_WRONLY with O_APPEND, and
            // {"read": true, "write": true} gives O_RDWR.
            const bool write = flag(options, "write") || append;
            const bool read = flag(options, "read") || !write;
            int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
            if (append) flags |= O_APPEND;
            if (flag(options, "truncate")) flags |= O_TRUNC;
            if (flag(options, "create")) flags |= O_CREAT;
            // O_EXCL makes the open fail when the path already exists, even if `create` is set as
            // well.
            if (flag(options, "createNew")) flags |= O_CREAT | O_EXCL;
            const int fd = ::open(path.c_str(), flags, 0666);
            if (fd < 0) system_failure("open", path, errno);
            // Taken only after the open has succeeded, so a slow open does not block the other
            // handle commands and a failed one uses up no id.
            std::lock_guard lock(handles->mutex);
            const std::int64_t id = handles->next_id++;
            handles->open.emplace(id, std::make_shared<Descriptor>(fd));
            done(CommandReply::ok(id));
        });

    dispatcher.add_plugin_command(
        commands::fs_write, [handles, run](const CommandRequest& request, CommandDispatcher::Reply done) {
            const std::int64_t id = resource_id(request);
            std::shared_ptr<Descriptor> fd;
            {
                // The lock covers the lookup alone. The copied shared_ptr then keeps the
                // descriptor open for the task, even if the page closes the handle before the
                // write has run.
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
                    // write_all either writes everything or returns an error, so the full size is
                    // the number of bytes written.
                    return CommandReply::ok(bytes.size());
                },
                std::move(done));
        });

    add_file_staging_commands(dispatcher, scope, run, m_hold);

    // The only resources this host hands out are file handles.
    dispatcher.add_plugin_command(commands::resources_close,
                                  [handles](const CommandRequest& request, CommandDispatcher::Reply done) {
                                      const std::int64_t id = resource_id(request);
                                      std::lock_guard lock(handles->mutex);
                                      // Erasing drops only the table's share: the descriptor
                                      // closes at once when idle, or after the last pending write
                                      // that holds it. A second close of the same id finds nothing
                                      // and is refused.
                                      if (handles->open.erase(id) == 0)
                                          throw CommandError("resource id " + std::to_string(id) + " is invalid");
                                      done(CommandReply::ok());
                                  });
}

}  // namespace quor::platform
