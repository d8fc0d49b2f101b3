/*
 * Filters a WebKit context menu in place against a fixed list of stock actions. One walk over the
 * items notes what must go, tracking whether a separator still has a kept item on both sides; the
 * removals follow after the walk.
 */
#include "platform/context_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quor::platform {

namespace {

// An allow list: a stock action not named here is dropped from the menu.
constexpr std::array kept_actions{
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,  WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,            WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    // Offered in editable text only: the one way to emoji for many users.
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
};

bool is_kept(WebKitContextMenuItem* item) {
    return std::ranges::find(kept_actions, webkit_context_menu_item_get_stock_action(item)) != kept_actions.end();
}

}  // namespace

bool trim_web_view_menu(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> gone;
    bool after_item = false;
    // The separator seen since the last kept item, its fate still open. With Back, sep, Cut, sep,
    // Reload, sep, Copy, sep, only Cut, the second separator and Copy remain.
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        if (webkit_context_menu_item_is_separator(item)) {
            // A separator stays only between two kept items.
            if (!after_item || pending_separator) gone.push_back(item);
            else pending_separator = item;
        } else if (is_kept(item)) {
            after_item = true;
            pending_separator = nullptr;
        } else {
            gone.push_back(item);
        }
    }
    // No kept item followed this separator, so it would end the menu.
    if (pending_separator) gone.push_back(pending_separator);
    // Removing during the walk would change the list being iterated.
    for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace quor::platform
