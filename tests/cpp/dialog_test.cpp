/*
 * Checks the way from JSON dialog options to GTK dialogs and back to an answer.
 * parse_file_dialog_options turns the options into a request or throws a CommandError, and
 * NativeDialogs shows the request and answers through a callback. The tests that show dialogs have
 * no user, so they run the GTK main loop by hand: wait for the dialog, send it a response, then
 * keep the loop going until the callback has run. They are skipped without a display.
 */
#include "platform/dialog.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/command.hpp"
#include "platform/command_names.hpp"
#include "platform/native_dialogs.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quor::platform;

namespace commands = quor::commands;

namespace {

struct NameCase {
    const char* given;
    const char* proposed;
};

class DialogNameTest : public ::testing::TestWithParam<NameCase> {};

// Slashes become underscores, so "../../x.quor" turns into ".._.._x.quor" and can no longer lead
// to another folder. "." and ".." mean folders even without a slash and become "_" and "__", while
// "..." is an ordinary name and stays.
TEST_P(DialogNameTest, StaysOneName) {
    const auto& c = GetParam();
    const auto request =
        parse_file_dialog_options(commands::dialog_save, FileDialogRequest::Kind::Save, {{"defaultPath", c.given}});
    EXPECT_EQ(request.default_name, c.proposed);
}

INSTANTIATE_TEST_SUITE_P(Names, DialogNameTest,
                         ::testing::Values(NameCase{"new-workspace.quor", "new-workspace.quor"},
                                           NameCase{"act-i:-fire.quor", "act-i:-fire.quor"},
                                           NameCase{"/etc/passwd", "_etc_passwd"},
                                           NameCase{"../../x.quor", ".._.._x.quor"}, NameCase{"..", "__"},
                                           NameCase{".", "_"}, NameCase{"...", "..."},
                                           NameCase{"\"quoted\" 'name'.quor", "\"quoted\" 'name'.quor"},
                                           NameCase{"Über-Roman ✍.quor", "Über-Roman ✍.quor"}, NameCase{"", ""}));

TEST(DialogOptions, ReadsFiltersAndRefusesWhatIsNotOffered) {
    const auto request = parse_file_dialog_options(
        commands::dialog_open, FileDialogRequest::Kind::Open,
        {{"filters",
          {{{"name", "Quor Workspace"}, {"extensions", {"quor"}}}, {{"name", "EPUB"}, {"extensions", {"epub"}}}}},
         {"title", "Open"}});
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[1].name, "EPUB");
    EXPECT_EQ(request.filters[1].extensions, std::vector<std::string>{"epub"});
    EXPECT_EQ(request.title, "Open");

    // Answers the refusal's text, or "accepted" when nothing is thrown, so a missing refusal fails
    // the comparison with a clear message.
    const auto error = [](const json& options) {
        try {
            parse_file_dialog_options(commands::dialog_open, FileDialogRequest::Kind::Open, options);
        } catch (const CommandError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(error({{"directory", true}}),
              "dialog command `dialog:open`: only a single file can be picked, not folders or several files");
    EXPECT_EQ(error({{"multiple", true}}),
              "dialog command `dialog:open`: only a single file can be picked, not folders or several files");
    EXPECT_EQ(error({{"filters", "quor"}}),
              "invalid argument `options.filters` for command `dialog:open`: expected a list, got string");
    // The extension is the number 1 inside a list, so the message names the type of the element
    // and not of the list.
    EXPECT_EQ(error({{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}),
              "invalid argument `options.filters.extensions` for command `dialog:open`: expected a list of strings, "
              "got number");
    EXPECT_EQ(error({{"defaultPath", 3}}),
              "invalid argument `options.defaultPath` for command `dialog:open`: expected a string, got number");
}

// The patterns are checked with the toolkit's own matcher.
bool dialog_shows(const std::string& extension, const char* file_name) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // A new filter has a floating reference. Sinking it makes this function the owner, so the
    // unref below frees it.
    g_object_ref_sink(filter);
    gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    GtkFileFilterInfo info{};
    // Tells GTK which fields of the info are filled in; the pattern is matched against the display
    // name alone.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = file_name;
    const bool shown = gtk_file_filter_filter(filter, &info);
    g_object_unref(filter);
    return shown;
}

// "*", "?", "[" and "\" have a meaning in GTK's patterns and must be escaped to stand for
// themselves: the extension "*" matches "a.*" but not "a.quor". A name without the dot, such as
// "quor", does not match.
TEST(ExtensionPattern, MatchesTheExtensionLiterallyInEitherCase) {
    EXPECT_TRUE(dialog_shows("quor", "novel.quor"));
    EXPECT_TRUE(dialog_shows("epub", "Book.EPUB"));
    EXPECT_FALSE(dialog_shows("quor", "novel.quorx"));
    EXPECT_FALSE(dialog_shows("quor", "quor"));
    EXPECT_TRUE(dialog_shows("*", "a.*"));
    EXPECT_FALSE(dialog_shows("*", "a.quor"));
    EXPECT_TRUE(dialog_shows("[ab]?", "x.[ab]?"));
    EXPECT_FALSE(dialog_shows("[ab]?", "x.ax"));
    EXPECT_TRUE(dialog_shows("a\\b", "x.a\\b"));
    EXPECT_TRUE(dialog_shows("é", "x.é"));
}

class NativeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // gtk_init_check reports failure where gtk_init would end the process, and skipping here
        // keeps the test body from running.
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    }

    // The fallback dialog that GtkFileChooserNative shows without a desktop portal.
    static GtkWidget* shown_chooser() {
        GtkWidget* found = nullptr;
        // Looks up to 200 times with 10 ms between, about two seconds, and answers null if no
        // chooser appeared. Pending events are handled before each look, because the dialog only
        // gets on screen through the main loop.
        for (int i = 0; i < 200 && !found; ++i) {
            while (gtk_events_pending()) gtk_main_iteration();
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* item = toplevels; item; item = item->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                    found = GTK_WIDGET(item->data);
                }
            }
            // Frees only the list; the windows in it belong to GTK.
            g_list_free(toplevels);
            if (!found) g_usleep(10000);
        }
        return found;
    }

    // Takes the flag by reference because a callback sets it while the loop runs. It gives up
    // after about 500 * 10 ms = 5 seconds, so the caller must still check the flag.
    static void run_until(const bool& answered) {
        for (int i = 0; i < 500 && !answered; ++i) {
            while (gtk_events_pending()) gtk_main_iteration();
            if (!answered) g_usleep(10000);
        }
    }
};

TEST_F(NativeDialogTest, ProposesTheNameAndNamesTheFilters) {
    FileDialogRequest request = parse_file_dialog_options(
        commands::dialog_save, FileDialogRequest::Kind::Save,
        {{"defaultPath", "../a/b.quor"}, {"filters", {{{"name", "Quor \"1\""}, {"extensions", {"quor"}}}}}});
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("t", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    // Taken before the request is applied, to compare with the folder afterwards: a "../a/b.quor"
    // treated as a path would change it.
    const std::string folder_before = [&] {
        gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        std::string s = f ? f : "";
        g_free(f);
        return s;
    }();
    configure_file_chooser(GTK_FILE_CHOOSER(chooser), request);
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, ".._a_b.quor");
    // GTK hands out a copy of the name, which the caller has to free.
    g_free(name);
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(std::string(folder ? folder : ""), folder_before) << "the name never moves the dialog's folder";
    g_free(folder);
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Quor \"1\"");
    // The list is the caller's to free, but the filters in it still belong to the chooser.
    g_slist_free(filters);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    // GtkFileChooserNative is no widget and has no floating reference, so this unref releases it.
    g_object_unref(chooser);
}

TEST_F(NativeDialogTest, StartsInTheFolderItIsGiven) {
    char pattern[] = "/tmp/quor-dialog-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    NativeDialogs dialogs;
    bool answered = false;
    dialogs.pick_file(
        parse_file_dialog_options(commands::dialog_save, FileDialogRequest::Kind::Save,
                                  {{"defaultPath", "Novel (restored 2026-12-18 09.41).quor"}, {"folder", pattern}}),
        [&](std::optional<std::string>) { answered = true; });
    GtkWidget* chooser = shown_chooser();
    ASSERT_NE(chooser, nullptr);
    std::string folder;
    // The folder is shown once it has loaded.
    for (int i = 0; i < 300 && folder != pattern; ++i) {
        while (gtk_events_pending()) gtk_main_iteration();
        gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        folder = current ? current : "";
        g_free(current);
        if (folder != pattern) g_usleep(10000);
    }
    EXPECT_EQ(folder, pattern);
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "Novel (restored 2026-12-18 09.41).quor");
    g_free(name);
    // The dialog has to be answered before the test ends, because its callback writes to a local
    // variable.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    run_until(answered);
    fs::remove_all(pattern);
}

TEST_F(NativeDialogTest, AnswersFromTheMainLoopWithThePickOrNothing) {
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("quor-native-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the dialog looks for it.
    std::ofstream(dir / "pick.quor") << "x";
    NativeDialogs dialogs;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;

    // Both rounds share one NativeDialogs and one request, so the second also shows that a dialog
    // can follow an answered one.
    for (const bool accept : {true, false}) {
        bool answered = false;
        std::optional<std::string> path;
        dialogs.pick_file(request, [&](std::optional<std::string> p) {
            answered = true;
            path = std::move(p);
        });
        EXPECT_FALSE(answered) << "the dialog answers later, not inside pick_file";
        GtkWidget* chooser = shown_chooser();
        ASSERT_NE(chooser, nullptr);
        if (accept) {
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), (dir / "pick.quor").c_str());
            // The selection is applied once the folder has loaded.
            for (int i = 0; i < 300; ++i) {
                while (gtk_events_pending()) gtk_main_iteration();
                gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
                // A filename is only given once something is selected. Accepting earlier could
                // answer without the file.
                const bool done = selected != nullptr;
                g_free(selected);
                if (done) break;
                g_usleep(10000);
            }
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        } else {
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        }
        run_until(answered);
        ASSERT_TRUE(answered);
        if (accept) {
            EXPECT_EQ(path, (dir / "pick.quor").string());
        } else {
            EXPECT_FALSE(path.has_value());
        }
    }
    fs::remove_all(dir);
}

TEST_F(NativeDialogTest, MessageBoxesAnswerTheButtonPressedLater) {
    NativeDialogs dialogs;
    struct Case {
        MessageRequest::Buttons buttons;
        int response;
        bool expected;
    };
    for (const Case& c : {Case{MessageRequest::Buttons::OkCancel, GTK_RESPONSE_OK, true},
                          Case{MessageRequest::Buttons::OkCancel, GTK_RESPONSE_CANCEL, false},
                          Case{MessageRequest::Buttons::YesNo, GTK_RESPONSE_YES, true},
                          Case{MessageRequest::Buttons::YesNo, GTK_RESPONSE_DELETE_EVENT, false}}) {
        MessageRequest request;
        request.buttons = c.buttons;
        request.message = "Really \"delete\" ../é?";
        request.ok_label = "Delete";
        bool answered = false;
        // Starts as the opposite of what is expected, so a callback that passes the wrong value
        // cannot go unnoticed.
        bool accepted = !c.expected;
        dialogs.show_message(request, [&](bool a) {
            answered = true;
            accepted = a;
        });
        EXPECT_FALSE(answered);
        // Searched for without running the main loop first, so the box must already exist when
        // show_message returns.
        GtkWidget* box = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            if (GTK_IS_MESSAGE_DIALOG(item->data)) box = GTK_WIDGET(item->data);
        }
        g_list_free(toplevels);
        ASSERT_NE(box, nullptr);
        // The confirming button has another response id in each button set, but ok_label must
        // replace its text in both. Closing the window, GTK_RESPONSE_DELETE_EVENT above, counts as
        // a no.
        GtkWidget* ok = gtk_dialog_get_widget_for_response(
            GTK_DIALOG(box), c.buttons == MessageRequest::Buttons::YesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
        ASSERT_NE(ok, nullptr);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "Delete");
        gtk_dialog_response(GTK_DIALOG(box), c.response);
        run_until(answered);
        EXPECT_TRUE(answered);
        EXPECT_EQ(accepted, c.expected);
    }
}

TEST_F(NativeDialogTest, CancellingClosesEveryDialogStillOpenAndAnswersItAsCancelled) {
    NativeDialogs dialogs;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    int answers = 0;
    // Starts with a value, as accepted starts true, so the checks below prove that the callbacks
    // delivered a cancellation.
    std::optional<std::string> path = "not answered";
    bool accepted = true;
    dialogs.pick_file(request, [&](std::optional<std::string> p) {
        ++answers;
        path = std::move(p);
    });
    dialogs.show_message(MessageRequest{}, [&](bool a) {
        ++answers;
        accepted = a;
    });
    ASSERT_NE(shown_chooser(), nullptr);

    // The answers are counted right after this call, without running the main loop: cancelling
    // answers before it returns, unlike a pressed button.
    cancel_native_dialogs();
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(path.has_value());
    EXPECT_FALSE(accepted);
    // Nothing is left on screen to hold the input, and nothing answers twice.
    while (gtk_events_pending()) gtk_main_iteration();
    // A modal dialog holds GTK's input grab, so a grab left behind would keep other windows from
    // getting input.
    EXPECT_EQ(gtk_grab_get_current(), nullptr);
    cancel_native_dialogs();
    EXPECT_EQ(answers, 2);
}

}  // namespace
