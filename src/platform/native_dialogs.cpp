#include "platform/native_dialogs.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "platform/main_window.hpp"

namespace quor::platform {

void configure_file_chooser(GtkFileChooser* chooser, const FileDialogRequest& request) {
    for (const FileFilter& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    // Only where the dialog starts: what the user may pick stays theirs to choose.
    if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (request.kind == FileDialogRequest::Kind::Save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // A proposed name only: it never chooses the folder the dialog starts in.
        if (!request.default_name.empty()) gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    }
}

namespace {

// The dialogs shown and not yet answered, on the main thread.
std::vector<gpointer>& pending_dialogs() {
    static std::vector<gpointer> pending;
    return pending;
}

void forget(gpointer dialog) { std::erase(pending_dialogs(), dialog); }

template <class Answer>
void connect_response(gpointer dialog, GCallback callback, Answer answer) {
    g_signal_connect_data(
        dialog, "response", callback, new Answer(std::move(answer)),
        [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Taken out first: disconnecting below may free `data`.
    auto answer = std::move(*static_cast<DialogBackend::PathAnswer*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        // A pick without a local path (a remote location) cannot be read or written here.
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = file;
            g_free(file);
        }
    }
    // A second response (there should be none) must not answer again.
    g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(on_file_response), data);
    forget(dialog);
    answer(std::move(path));
    g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    // Taken out first: disconnecting below may free `data`.
    auto answer = std::move(*static_cast<DialogBackend::ChoiceAnswer*>(data));
    g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(on_message_response), data);
    forget(dialog);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    answer(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

}  // namespace

void NativeDialogs::pick_file(const FileDialogRequest& request, PathAnswer answer) {
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    GtkWindow* parent = find_toplevel(request.window);
    const char* title = !request.title.empty() ? request.title.c_str() : save ? "Save File" : "Open File";
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    configure_file_chooser(GTK_FILE_CHOOSER(chooser), request);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The chooser keeps its own reference until the response handler drops it.
    connect_response(chooser, G_CALLBACK(on_file_response), std::move(answer));
    pending_dialogs().push_back(chooser);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void NativeDialogs::show_message(const MessageRequest& request, ChoiceAnswer answer) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (request.kind == MessageRequest::Kind::Warning) type = GTK_MESSAGE_WARNING;
    if (request.kind == MessageRequest::Kind::Error) type = GTK_MESSAGE_ERROR;
    if (request.buttons == MessageRequest::Buttons::YesNo && request.kind == MessageRequest::Kind::Info) {
        type = GTK_MESSAGE_QUESTION;
    }
    GtkWidget* dialog = gtk_message_dialog_new(find_toplevel(request.window),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               GTK_BUTTONS_NONE, "%s", request.message.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    const auto label = [](const std::string& own, const char* standard) {
        return own.empty() ? standard : own.c_str();
    };
    switch (request.buttons) {
        case MessageRequest::Buttons::Ok:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(request.ok_label, "_OK"), GTK_RESPONSE_OK);
            break;
        case MessageRequest::Buttons::YesNo:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(request.cancel_label, "_No"), GTK_RESPONSE_NO);
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(request.ok_label, "_Yes"), GTK_RESPONSE_YES);
            break;
        case MessageRequest::Buttons::OkCancel:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(request.cancel_label, "_Cancel"), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(request.ok_label, "_OK"), GTK_RESPONSE_OK);
            break;
    }
    connect_response(dialog, G_CALLBACK(on_message_response), std::move(answer));
    pending_dialogs().push_back(dialog);
    gtk_widget_show(dialog);
}

void cancel_native_dialogs() {
    // Each response takes its dialog off the list.
    const std::vector<gpointer> open = pending_dialogs();
    for (gpointer dialog : open) {
        if (std::ranges::find(pending_dialogs(), dialog) == pending_dialogs().end()) continue;
        if (GTK_IS_NATIVE_DIALOG(dialog)) {
            // Hiding ends the interaction without a response of its own; the answer is ours to give.
            gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog));
            g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_CANCEL);
        } else {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        }
    }
}

}  // namespace quor::platform
