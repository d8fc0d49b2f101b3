#pragma once

#include "platform/dialog.hpp"

typedef struct _GtkFileChooser GtkFileChooser;

namespace quor::platform {

/// The system's dialogs: GtkFileChooserNative for files, GtkMessageDialog for messages. Each is
/// shown without a nested loop and answers from its "response" signal on the main loop.
class NativeDialogs final : public DialogBackend {
public:
    void pick_file(const FileDialogRequest& request, PathAnswer answer) override;
    void show_message(const MessageRequest& request, ChoiceAnswer answer) override;
};

/// Applies the request's filters and proposed name to a chooser (both only as names).
void configure_file_chooser(GtkFileChooser* chooser, const FileDialogRequest& request);

/// Closes every native dialog still waiting for the user; each answers as if cancelled. Main
/// thread only.
void cancel_native_dialogs();

}  // namespace quor::platform
