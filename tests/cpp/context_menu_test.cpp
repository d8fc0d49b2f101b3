/*
 * Checks how trim_web_view_menu cuts a context menu down, in place, to its spelling, clipboard,
 * select-all and emoji items. menu_of builds a real WebKit menu from a list of actions, the
 * function trims it, and actions_of reads the rest back into a list to compare. The fixture skips
 * the test where there is no display.
 */
#include "platform/context_menu.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <vector>

namespace {

using quor::platform::trim_web_view_menu;
using Actions = std::vector<WebKitContextMenuAction>;

// WebKit reports this action for separator items, so one value serves to build them in menu_of and
// to find them again in actions_of.
constexpr auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

/// A menu as the web view builds it: `separator` stands for a separator item.
WebKitContextMenu* menu_of(const Actions& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : actions) {
        // A spelling guess shows the suggested word as its label, so it is built with a text of
        // its own; the other stock items bring theirs.
        WebKitContextMenuItem* item = action == separator ? webkit_context_menu_item_new_separator()
                                      : action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS
                                          ? webkit_context_menu_item_new_from_stock_action_with_label(action, "wrong")
                                          : webkit_context_menu_item_new_from_stock_action(action);
        // A new item has a floating reference, which the menu takes over, so only the menu has to
        // be released.
        webkit_context_menu_append(menu, item);
    }
    return menu;
}

// The list belongs to the menu and is not freed here. Separators are read back as well, so their
// number and places are compared too.
Actions actions_of(WebKitContextMenu* menu) {
    Actions actions;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    return actions;
}

class WebViewMenu : public testing::Test {
protected:
    void SetUp() override {
        // gtk_init_check reports a failure where gtk_init would end the process and the whole test
        // run with it.
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    }
};

TEST_F(WebViewMenu, KeepsSpellingAndClipboardItemsWithTheirSeparators) {
    struct Case {
        const char* what;
        Actions given;
        Actions kept;
    };
    // A separator survives only between kept items. Around the lone COPY of the selected text
    // nothing else is kept, so its neighbours go. In the misspelt-word case the three between kept
    // groups stay, and those after SELECT_ALL go with the font and input items.
    const Case cases[] = {
        {"a page area: navigation only",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
         {}},
        {"a misspelt word in the text",
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
          WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
          separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, separator,
          WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
          WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
          separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"selected text of the page, with navigation around it",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, separator, WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, separator,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"editable text with the emoji chooser",
         {WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, separator, WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU},
         {WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
        {"a link", {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        WebKitContextMenu* menu = menu_of(c.given);
        // The answer is false exactly when nothing is left in the menu.
        EXPECT_EQ(trim_web_view_menu(menu), !c.kept.empty()) << c.what;
        EXPECT_EQ(actions_of(menu), c.kept) << c.what;
        g_object_unref(menu);
    }
}

}  // namespace
