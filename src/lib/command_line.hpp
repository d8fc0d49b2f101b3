#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quor {

/// What the command line asks for.
struct CommandLine {
    enum class Action {
        Run,      ///< start the window, with `workspace` when one was given
        Help,     ///< print `text` on standard output and end with status 0
        Version,  ///< likewise
        Refuse,   ///< print `text` on standard error and end with `usage_error_status`
    };
    Action action = Action::Run;
    /// The workspace file to open, as an absolute path (relative ones are taken from `cwd`).
    std::optional<std::string> workspace;
    std::string text;
};

/// Exit status of a command line the program does not understand.
inline constexpr int usage_error_status = 2;

/// Reads the arguments that follow the program's name: `--help` (`-h`), `--version` (`-V`), at
/// most one workspace file, and `--` before a file whose name starts with "-". The first of
/// --help and --version wins over everything after it; an unknown option or a second file
/// refuses. Needs no display.
CommandLine parse_command_line(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace quor
