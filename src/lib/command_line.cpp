/*
 * Turns the argument list into a single CommandLine in one left-to-right pass, without printing or
 * exiting: the caller acts on the returned action and text. The first argument that settles the
 * outcome ends the pass, so later ones go unread.
 */
#include "lib/command_line.hpp"

#include <filesystem>

#include "config/version.hpp"

namespace quor {

namespace {

constexpr const char* program = "quor-tolvane";

constexpr const char* help_text =
    "Usage: quor-tolvane [OPTION]... [WORKSPACE]\n"
    "Write in Quor Tolvane. With WORKSPACE (a .quor file), open it in a new window;\n"
    "without, show the welcome dialog to create or open one.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n";

CommandLine refuse(const std::string& what) {
    return {CommandLine::Action::Refuse, std::nullopt,
            std::string(program) + ": " + what + "\nTry '" + program + " --help' for more information.\n"};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, const std::string& cwd) {
    CommandLine line;
    bool options_end = false;
    for (const std::string& arg : args) {
        // A lone "-" is too short to be an option and counts as a file name, as does everything
        // after the first "--", even a second "--".
        const bool option = !options_end && arg.size() > 1 && arg[0] == '-';
        if (option && arg == "--") {
            options_end = true;
        } else if (option && (arg == "--help" || arg == "-h")) {
            return {CommandLine::Action::Help, std::nullopt, help_text};
        } else if (option && (arg == "--version" || arg == "-V")) {
            return {CommandLine::Action::Version, std::nullopt, std::string("Quor Tolvane ") + config::version + "\n"};
        } else if (option) {
            // Short options can't be bundled: "-xy" matches nothing above and is refused, naming
            // just 'x'.
            return refuse(arg.rfind("--", 0) == 0 ? "unrecognized option '" + arg + "'"
                                                  : "invalid option -- '" + arg.substr(1, 1) + "'");
        } else if (line.workspace) {
            return refuse("one workspace at a time: '" + arg + "' is one too many");
        } else if (arg.empty()) {
            return refuse("the workspace's name is empty");
        } else {
            // An absolute argument replaces `cwd` in the join. Normalising is purely textual, so
            // the file need not exist: "../b.quor" from "/home/a" gives "/home/b.quor".
            line.workspace = (std::filesystem::path(cwd) / arg).lexically_normal().string();
        }
    }
    return line;
}

}  // namespace quor
