/*
 * Registers a command that does nothing and one that lists recorded folders, and supplies the
 * viewer that records them. The viewer and the listing command meet only in one process-wide list
 * guarded by its own mutex.
 */
#include "platform/test_commands.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/command_names.hpp"

namespace quor::platform {

namespace {

struct ShownFolders {
    std::mutex mutex;
    // Starts as an array, so the answer before any folder is shown is [] and not null.
    nlohmann::json folders = nlohmann::json::array();
};

ShownFolders& shown_folders() {
    static ShownFolders shown;
    return shown;
}

}  // namespace

FolderViewer recording_folder_viewer() {
    return [](const std::string& folder) {
        std::lock_guard lock(shown_folders().mutex);
        shown_folders().folders.push_back(folder);
    };
}

void TestCommandsPlugin::initialize(PluginContext& context) {
    context.dispatcher.add_plugin_command(
        commands::automation_noop,
        [](const CommandRequest&, CommandDispatcher::Reply done) { done(CommandReply::ok(nullptr)); });
    context.grants.allow(commands::automation_noop, GrantEntry{{"main"}, {}, true});
    context.dispatcher.add_plugin_command(
        commands::automation_shown_folders, [](const CommandRequest&, CommandDispatcher::Reply done) {
            // The viewer may add a folder from another thread, so the list is read for the reply
            // under the lock.
            std::lock_guard lock(shown_folders().mutex);
            done(CommandReply::ok(shown_folders().folders));
        });
    context.grants.allow(commands::automation_shown_folders, GrantEntry{{"main"}, {}, true});
}

}  // namespace quor::platform
