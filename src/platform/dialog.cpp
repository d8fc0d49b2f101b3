/*
 * Turns JSON command arguments into typed dialog requests and passes them to a backend, whose
 * later answer becomes the command's reply. Parsing finishes before the backend is called, so a
 * malformed request throws CommandError and no dialog appears. The registered commands share one
 * backend, and the file commands also share the scope that a picked path joins. Two text helpers
 * prepare what a dialog shows: a proposed file name and a glob pattern.
 */
#include "platform/dialog.hpp"

#include <cctype>

#include "platform/command.hpp"
#include "platform/command_names.hpp"

namespace quor::platform {

namespace {

using Json = nlohmann::json;

// The `[[noreturn]]` matters to the callers: they use the value right after their type check, with
// no return of their own.
[[noreturn]] void invalid(std::string_view command, std::string_view key, const std::string& problem) {
    throw CommandError(invalid_args_text(command, key, problem));
}

// An optional text member of `object`; absent and null read as "".
std::string optional_text(std::string_view command, const Json& object, std::string_view key,
                          std::string_view shown_key) {
    // `key` is looked up in `object`, while `shown_key` is the path from the top of the arguments
    // that the error text names, such as "options.filters.name".
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) invalid(command, shown_key, std::string("expected a string, got ") + it->type_name());
    return it->get<std::string>();
}

// Absent and null read as false. Other types are refused rather than converted, so 1 or "true" is
// an error.
bool optional_flag(std::string_view command, const Json& object, std::string_view key, std::string_view shown_key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    if (!it->is_boolean()) invalid(command, shown_key, std::string("expected a boolean, got ") + it->type_name());
    return it->get<bool>();
}

// Keeps the order of the page's list. One malformed entry refuses the whole request, and absent or
// null filters give an empty list.
std::vector<FileFilter> parse_filters(std::string_view command, const Json& options) {
    std::vector<FileFilter> filters;
    const auto it = options.find("filters");
    if (it == options.end() || it->is_null()) return filters;
    if (!it->is_array()) invalid(command, "options.filters", std::string("expected a list, got ") + it->type_name());
    for (const Json& item : *it) {
        if (!item.is_object()) {
            invalid(command, "options.filters", std::string("expected a list of objects, got ") + item.type_name());
        }
        FileFilter filter;
        filter.name = optional_text(command, item, "name", "options.filters.name");
        const auto extensions = item.find("extensions");
        // A filter without extensions is still kept, with an empty list.
        if (extensions != item.end() && !extensions->is_null()) {
            if (!extensions->is_array()) {
                invalid(command, "options.filters.extensions",
                        std::string("expected a list of strings, got ") + extensions->type_name());
            }
            for (const Json& extension : *extensions) {
                if (!extension.is_string()) {
                    invalid(command, "options.filters.extensions",
                            std::string("expected a list of strings, got ") + extension.type_name());
                }
                filter.extensions.push_back(extension.get<std::string>());
            }
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Returns a reference, not a copy: it points into the request's arguments, or to the static empty
// object when options are absent or null. Use it only while the request lives.
const Json& options_of(const CommandRequest& request) {
    static const Json none = Json::object();
    const auto it = request.args.find("options");
    if (it == request.args.end() || it->is_null()) return none;
    if (!it->is_object()) {
        throw CommandError(
            invalid_args_text(request.name, "options", std::string("expected an object, got ") + it->type_name()));
    }
    return *it;
}

// The box commands carry their fields at the top level of the arguments, not under "options". Only
// "message" is read as a required argument; the button set comes from the command, not from the
// page.
MessageRequest parse_message(const CommandRequest& request, MessageRequest::Buttons buttons) {
    MessageRequest message;
    message.buttons = buttons;
    message.message = get_command_arg<std::string>(request, "message");
    message.title = optional_text(request.name, request.args, "title", "title");
    message.ok_label = optional_text(request.name, request.args, "okLabel", "okLabel");
    message.cancel_label = optional_text(request.name, request.args, "cancelLabel", "cancelLabel");
    const std::string kind = optional_text(request.name, request.args, "kind", "kind");
    if (kind.empty() || kind == "info") {
        message.kind = MessageRequest::Kind::Info;
    } else if (kind == "warning") {
        message.kind = MessageRequest::Kind::Warning;
    } else if (kind == "error") {
        message.kind = MessageRequest::Kind::Error;
    } else {
        // An unknown kind is refused instead of falling back to Info, which only an absent, null
        // or empty kind selects.
        invalid(request.name, "kind", "expected \"info\", \"warning\" or \"error\"");
    }
    message.window = std::string(request.window);
    return message;
}

}  // namespace

FileDialogRequest parse_file_dialog_options(std::string_view command, FileDialogRequest::Kind kind,
                                            const Json& options) {
    // A false or null flag passes, so a page may send both keys as long as it asks for one file.
    if (optional_flag(command, options, "directory", "options.directory") ||
        optional_flag(command, options, "multiple", "options.multiple")) {
        throw CommandError("dialog command `" + std::string(command) +
                           "`: only a single file can be picked, not folders or several files");
    }
    FileDialogRequest request;
    request.kind = kind;
    request.title = optional_text(command, options, "title", "options.title");
    request.filters = parse_filters(command, options);
    // Only the name is proposed here; a starting folder has its own option. A defaultPath of
    // "notes/a.db" therefore becomes "notes_a.db".
    request.default_name = dialog_file_name(optional_text(command, options, "defaultPath", "options.defaultPath"));
    request.folder = optional_text(command, options, "folder", "options.folder");
    return request;
}

std::string dialog_file_name(std::string_view text) {
    // These two names mean folders and hold no character that the loop below would replace.
    if (text == ".") return "_";
    if (text == "..") return "__";
    std::string name(text);
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    return name;
}

// For "db" the result is "*.[dD][bB]", and for "a*1" it is "*.[aA]\*1".
std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // The character functions need a non-negative value, and a plain char may be negative for
        // bytes above 127. Those bytes, parts of non-ASCII characters in UTF-8, are copied
        // unchanged below.
        const auto u = static_cast<unsigned char>(c);
        if (c == '*' || c == '?' || c == '[' || c == '\\') {
            pattern += '\\';
            pattern += c;
        } else if (u < 0x80 && std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

DialogPlugin::DialogPlugin(std::unique_ptr<DialogBackend> backend, std::shared_ptr<FileScope> scope)
    : m_backend(std::move(backend)), m_scope(std::move(scope)) {}

void DialogPlugin::initialize(PluginContext& context) {
    m_backend->initialize(context);
    // The commands hold a plain pointer to the backend, so this plugin must outlive their use. The
    // scope is shared instead, which keeps it alive for an answer that arrives later.
    DialogBackend* backend = m_backend.get();
    std::shared_ptr<FileScope> scope = m_scope;

    // Makes the command for one kind of dialog; open and save differ only in the `kind` captured
    // here.
    const auto file_dialog = [backend, scope](FileDialogRequest::Kind kind) {
        return [backend, scope, kind](const CommandRequest& request, CommandDispatcher::Reply done) {
            FileDialogRequest dialog = parse_file_dialog_options(request.name, kind, options_of(request));
            // The parser sees only the options, so the calling window's label is added here.
            dialog.window = std::string(request.window);
            backend->pick_file(dialog, [scope, done = std::move(done)](std::optional<std::string> path) {
                if (!path) {
                    // Cancelling is a successful call that answers null, not a failure.
                    done(CommandReply::ok(nullptr));
                    return;
                }
                // The path joins the scope before the page can use it.
                scope->add_file(*path);
                done(CommandReply::ok(*path));
            });
        };
    };
    context.dispatcher.add_plugin_command(commands::dialog_open, file_dialog(FileDialogRequest::Kind::Open));
    context.dispatcher.add_plugin_command(commands::dialog_save, file_dialog(FileDialogRequest::Kind::Save));

    // The button set and the form of the answer are fixed at registration. With `answers_choice`
    // false the command answers null however the box was closed.
    const auto box = [backend](MessageRequest::Buttons buttons, bool answers_choice) {
        return [backend, buttons, answers_choice](const CommandRequest& request, CommandDispatcher::Reply done) {
            backend->show_message(parse_message(request, buttons),
                                  [answers_choice, done = std::move(done)](bool accepted) {
                                      done(answers_choice ? CommandReply::ok(accepted) : CommandReply::ok(nullptr));
                                  });
        };
    };
    context.dispatcher.add_plugin_command(commands::dialog_message, box(MessageRequest::Buttons::Ok, false));
    context.dispatcher.add_plugin_command(commands::dialog_ask, box(MessageRequest::Buttons::YesNo, true));
    context.dispatcher.add_plugin_command(commands::dialog_confirm, box(MessageRequest::Buttons::OkCancel, true));
}

}  // namespace quor::platform
