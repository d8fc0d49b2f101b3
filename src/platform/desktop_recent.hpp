#pragma once

#include <string>

namespace quor::platform {

/// How the desktop's recently-used list names the program that opened a file.
struct RecentFileApp {
    const char* mime_type;  ///< the file's type
    const char* name;       ///< the program's name
    const char* exec;       ///< its command line, with "%f" for the file
};

/// Adds the file at `path` (absolute) to the desktop's recently-used list through GTK's recent
/// manager, which the file manager's "Recent" shows. GTK writes the list shortly after, from the
/// main loop. Needs GTK initialised.
void add_to_desktop_recent(const std::string& path, const RecentFileApp& app);

}  // namespace quor::platform
