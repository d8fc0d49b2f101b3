#pragma once

typedef struct _WebKitContextMenu WebKitContextMenu;

namespace quor::platform {

/// Trims the web view's own context menu, shown where no menu of the page answers, to what
/// serves the text under the pointer: the spell checker's suggestions and commands, cut, copy,
/// paste, delete and select all, and in editable text the emoji chooser. Navigation (Back,
/// Forward, Stop, Reload, which would drop the page and everything it holds), formatting outside
/// the editor's model and the rest go, and so do separators left at an end or doubled. Answers
/// whether any item is left to show.
bool trim_web_view_menu(WebKitContextMenu* menu);

}  // namespace quor::platform
