#pragma once

// Built only into the test programs (the automation host, the test bridge, the unit tests).

#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/dialog.hpp"

namespace quor::platform {

/// Dialogs that a test answers instead of a person. Each dialog takes the oldest queued answer;
/// the picked path then goes through the same scope as a real pick.
class ScriptedDialogs final : public DialogBackend {
public:
    /// `on_screen` shows the dialogs answered {"native": true}; without it they fail.
    explicit ScriptedDialogs(std::unique_ptr<DialogBackend> on_screen = nullptr) : m_on_screen(std::move(on_screen)) {}

    /// Queues the answer of a coming dialog: a path, null for a cancel, a boolean for a message
    /// box, or {"native": true}, which shows that dialog on screen as the application does, for
    /// the test (or a person) to answer there. Throws CommandError for any other value.
    void push(nlohmann::json answer);

    /// The dialogs shown so far, oldest first: {kind, title, defaultName, folder, filters, message}.
    nlohmann::json shown() const;

    /// Throws CommandError when no answer is queued or the queued one does not fit the dialog.
    void pick_file(const FileDialogRequest& request, PathAnswer answer) override;
    void show_message(const MessageRequest& request, ChoiceAnswer answer) override;

    /// Adds "automation:answer_dialog" ({answer}) and "automation:shown_dialogs", granted to
    /// window "main" like the page's own commands.
    void initialize(PluginContext& context) override;

private:
    nlohmann::json next(const nlohmann::json& record);
    DialogBackend& on_screen();

    std::unique_ptr<DialogBackend> m_on_screen;
    mutable std::mutex m_mutex;
    std::deque<nlohmann::json> m_answers;
    nlohmann::json m_shown = nlohmann::json::array();
};

}  // namespace quor::platform
