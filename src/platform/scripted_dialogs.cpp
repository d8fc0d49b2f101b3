/*
 * Answers dialogs from a queue that is filled beforehand and keeps a record of every dialog asked
 * for. The file and message methods describe their request as JSON and pass it to next, which
 * records it and takes the oldest answer; they then call back at once or forward the request to
 * the on-screen backend. Nothing waits for an answer, so it must be queued before its dialog
 * opens. One mutex guards the queue and the record, and it is released before an answer callback
 * or an on-screen dialog runs.
 */
#include "platform/scripted_dialogs.hpp"

#include "platform/command.hpp"
#include "platform/command_names.hpp"

namespace quor::platform {

using Json = nlohmann::json;

namespace {

// Compared as a whole value, so an object with a further key, or with native set to false, does
// not match.
const Json native_answer = {{"native", true}};

}  // namespace

void ScriptedDialogs::push(Json answer) {
    // The check comes before the lock and the queue, so a refused value such as 5 (reported as
    // "number") changes nothing.
    if (!answer.is_string() && !answer.is_null() && !answer.is_boolean() && answer != native_answer) {
        throw CommandError("a scripted dialog answer is a path, null, a boolean or {\"native\": true}, not " +
                           std::string(answer.type_name()));
    }
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(answer));
}

// Returns a copy made under the lock, so the caller can read it while other dialogs are recorded.
Json ScriptedDialogs::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

DialogBackend& ScriptedDialogs::on_screen() {
    if (!m_on_screen) throw CommandError("this program shows no dialog on screen");
    return *m_on_screen;
}

Json ScriptedDialogs::next(const Json& record) {
    std::lock_guard lock(m_mutex);
    // Recorded before the queue is looked at, so a dialog that fails for want of an answer still
    // appears in shown().
    m_shown.push_back(record);
    if (m_answers.empty()) {
        throw CommandError("no answer was scripted for the " + record["kind"].get<std::string>() + " dialog");
    }
    Json answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

void ScriptedDialogs::pick_file(const FileDialogRequest& request, PathAnswer answer) {
    Json filters = Json::array();
    for (const FileFilter& filter : request.filters) {
        filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    const Json scripted = next({{"kind", request.kind == FileDialogRequest::Kind::Save ? "save" : "open"},
                                {"title", request.title},
                                {"defaultName", request.default_name},
                                {"folder", request.folder},
                                {"filters", std::move(filters)}});
    // push cannot know which dialog will take an answer, so the fit is tested here, after the
    // answer has left the queue: a boolean meant for a message box is used up by the file dialog
    // that rejects it.
    if (scripted == native_answer) {
        on_screen().pick_file(request, std::move(answer));
    } else if (scripted.is_null()) {
        answer(std::nullopt);
    } else if (scripted.is_string()) {
        answer(scripted.get<std::string>());
    } else {
        throw CommandError("the scripted answer for a file dialog must be a path or null");
    }
}

void ScriptedDialogs::show_message(const MessageRequest& request, ChoiceAnswer answer) {
    const char* kind = request.buttons == MessageRequest::Buttons::Ok      ? "message"
                       : request.buttons == MessageRequest::Buttons::YesNo ? "ask"
                                                                           : "confirm";
    const Json scripted = next({{"kind", kind}, {"title", request.title}, {"message", request.message}});
    if (scripted == native_answer) {
        on_screen().show_message(request, std::move(answer));
    } else if (scripted.is_boolean()) {
        answer(scripted.get<bool>());
    } else if (scripted.is_null()) {
        // A cancelled message box counts as a no.
        answer(false);
    } else {
        throw CommandError("the scripted answer for a message box must be a boolean or null");
    }
}

void ScriptedDialogs::initialize(PluginContext& context) {
    // The handlers keep a pointer to this object, so it must outlive their use by the dispatcher.
    context.dispatcher.add_plugin_command(commands::automation_answer_dialog,
                                          [this](const CommandRequest& request, CommandDispatcher::Reply done) {
                                              const auto it = request.args.find("answer");
                                              // A call without "answer" queues null, the same as a
                                              // cancel.
                                              push(it == request.args.end() ? Json() : *it);
                                              done(CommandReply::ok());
                                          });
    context.dispatcher.add_plugin_command(
        commands::automation_shown_dialogs,
        [this](const CommandRequest&, CommandDispatcher::Reply done) { done(CommandReply::ok(shown())); });
    for (std::string_view name : {commands::automation_answer_dialog, commands::automation_shown_dialogs}) {
        context.grants.allow(name, GrantEntry{{"main"}, {}, true});
    }
}

}  // namespace quor::platform
