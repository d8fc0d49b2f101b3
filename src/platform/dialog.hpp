#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/file_scope.hpp"

namespace quor::platform {

/// One file-type choice of a file dialog: a display name and extensions without the dot.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

/// What an open or save dialog is asked to show.
struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;  ///< empty: the platform's own title
    std::vector<FileFilter> filters;
    std::string default_name;  ///< the proposed file name (save); always one name, never a folder
    std::string folder;        ///< the folder the dialog starts in; empty: the platform's choice
    std::string window;        ///< label of the window the dialog belongs to
};

/// What a message, ask or confirm box is asked to show.
struct MessageRequest {
    enum class Buttons { Ok, YesNo, OkCancel };
    enum class Kind { Info, Warning, Error };
    Buttons buttons = Buttons::Ok;
    Kind kind = Kind::Info;
    std::string title;
    std::string message;
    std::string ok_label;      ///< empty: the platform's label
    std::string cancel_label;  ///< empty: the platform's label
    std::string window;
};

/// Shows dialogs without blocking the caller: each answer arrives later through its callback,
/// exactly once, on the main loop. A request that cannot be shown throws CommandError.
class DialogBackend {
public:
    using PathAnswer = std::function<void(std::optional<std::string> path)>;
    using ChoiceAnswer = std::function<void(bool accepted)>;

    virtual ~DialogBackend() = default;
    /// Answers the chosen file's path, or nothing when the user cancels.
    virtual void pick_file(const FileDialogRequest& request, PathAnswer answer) = 0;
    /// Answers true for OK or Yes, false for Cancel, No or closing the box.
    virtual void show_message(const MessageRequest& request, ChoiceAnswer answer) = 0;
    /// Runs once while the dialog facility starts.
    virtual void initialize(PluginContext&) {}
};

/// The native dialog facility: "dialog:open", "dialog:save", "dialog:message", "dialog:ask" and
/// "dialog:confirm". A picked path joins `scope` before the page learns it.
class DialogPlugin final : public Plugin {
public:
    DialogPlugin(std::unique_ptr<DialogBackend> backend, std::shared_ptr<FileScope> scope);
    std::string_view name() const override { return "dialog"; }
    void initialize(PluginContext& context) override;

private:
    std::unique_ptr<DialogBackend> m_backend;
    std::shared_ptr<FileScope> m_scope;
};

/// Reads the page's options record ({filters, defaultPath, folder, title}); throws CommandError naming
/// the command for anything malformed, and for folder or multiple picks, which are not offered.
FileDialogRequest parse_file_dialog_options(std::string_view command, FileDialogRequest::Kind kind,
                                            const nlohmann::json& options);

/// `text` made into one file name for the dialog to propose: "/" and NUL become "_", and the names
/// "." and ".." become "_" and "__". Everything else (quotes, "..", non-ASCII) stays as it is.
std::string dialog_file_name(std::string_view text);

/// The dialog's glob pattern for names ending in "." + `extension`: glob characters are escaped,
/// so they match only themselves, and ASCII letters match either case.
std::string extension_pattern(std::string_view extension);

}  // namespace quor::platform
