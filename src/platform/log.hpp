#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quor::platform {

enum class LogLevel { Error = 1, Warn, Info, Debug, Trace };

/// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(LogLevel level);

/// One record as both targets write it: [date][time][target][LEVEL] message, UTC, line feed.
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target, LogLevel level,
                            std::string_view message);

/// Settings of the logging facility; the defaults let every level through.
struct LogSettings {
    LogLevel level = LogLevel::Trace;
    bool to_stdout = true;
    bool to_file = true;
    std::string file_name;  ///< empty: the package name followed by ".log"
    std::uint64_t max_file_size = 40000;
};

/// A log file that keeps one generation: a write that would take a non-empty file past the
/// limit deletes the file and starts it anew.
class RotatingLogFile {
public:
    /// Opens (creating) the file for appending; a file already at the limit is rotated at once.
    /// Throws std::runtime_error with the system's text on failure.
    RotatingLogFile(std::filesystem::path path, std::uint64_t max_size);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    /// Writes one whole line; throws std::runtime_error when writing or rotating fails.
    void write(std::string_view line);

    const std::filesystem::path& path() const { return m_path; }

private:
    void open();
    void rotate();

    std::filesystem::path m_path;
    std::uint64_t m_max_size;
    std::FILE* m_file = nullptr;
    std::uint64_t m_size = 0;
    std::mutex m_mutex;
};

/// The process-wide logger behind log_info and friends.
class Logger {
public:
    /// Installs the logger: creates `folder` with its parents and opens the log file in it.
    /// Throws std::runtime_error when the folder or the file cannot be made.
    static void install(const LogSettings& settings, const std::filesystem::path& folder,
                        std::string_view package_name);

    static void log(LogLevel level, std::string_view target, std::string_view message);
};

/// Writes one Info record; a no-op until a logger is installed.
void log_info(std::string_view target, std::string_view message);

/// The per-user log folder: `app_data_dir`, "logs".
std::filesystem::path app_log_dir(std::string_view identifier);

/// The per-user data folder: $XDG_DATA_HOME (else ~/.local/share), the identifier. Throws
/// std::runtime_error when neither is set.
std::filesystem::path app_data_dir(std::string_view identifier);

}  // namespace quor::platform
