/*
 * Turns log records into single text lines and sends them to standard output, to a size-limited
 * file, or to both. `Logger::install` builds the shared state that `Logger::log` then reads, so
 * records logged before installation are dropped. Each target has its own mutex, which keeps lines
 * from different threads whole. Failures during installation throw to the caller, while a failed
 * file write during logging is only reported on standard error.
 */
#include "platform/log.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace quor::platform {

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "ERROR";
        case LogLevel::Warn:
            return "WARN";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Trace:
            return "TRACE";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "TRACE";
}

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target, LogLevel level,
                            std::string_view message) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // Fills a local struct, unlike gmtime with its shared buffer, because several threads may
    // format records at once.
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
    std::string line;
    // 40 covers the fixed parts: a 22-character stamp, at most 5 for the level, 5 for brackets and
    // space, and the line feed make 33.
    line.reserve(40 + target.size() + message.size());
    line.append(stamp).append("[").append(target).append("][").append(level_name(level)).append("] ");
    line.append(message).append("\n");
    return line;
}

namespace {

// Call it straight after the failing system call, since it reads `errno`.
std::runtime_error system_error(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path path, std::uint64_t max_size)
    : m_path(std::move(path)), m_max_size(max_size) {
    open();
    // With a limit of 40000, an existing file of 39999 bytes is kept and one of 40000 is replaced.
    if (m_size >= m_max_size) rotate();
}

RotatingLogFile::~RotatingLogFile() {
    if (m_file) std::fclose(m_file);
}

// Takes no lock itself: it runs in the constructor or under the lock held by `write`. Appending
// keeps earlier content, so the size count starts from what the file already holds, or from 0 if
// that cannot be read.
void RotatingLogFile::open() {
    m_file = std::fopen(m_path.c_str(), "ab");
    if (!m_file) throw system_error("cannot open log file", m_path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_path, ec);
    m_size = ec ? 0 : size;
}

void RotatingLogFile::rotate() {
    if (m_file) {
        std::fclose(m_file);
        // Cleared so that, if the deletion below throws, the destructor does not close the file
        // twice and the next `write` opens it again.
        m_file = nullptr;
    }
    std::error_code ec;
    if (std::filesystem::exists(m_path, ec) && !std::filesystem::remove(m_path, ec)) {
        throw std::runtime_error("cannot delete log file " + m_path.string() + ": " + ec.message());
    }
    open();
}

void RotatingLogFile::write(std::string_view line) {
    std::lock_guard lock(m_mutex);
    if (!m_file) open();
    // At 39950 bytes with a limit of 40000, a 50-byte line still fits and a 51-byte line rotates
    // first. A line longer than the whole limit is written uncut into an empty file.
    if (m_size != 0 && m_size + line.size() > m_max_size) rotate();
    // Flushing each line hands it to the system at once, so it survives a crash of the program.
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() || std::fflush(m_file) != 0) {
        throw system_error("cannot write log file", m_path);
    }
    m_size += line.size();
}

namespace {

struct LoggerState {
    LogSettings settings;
    std::unique_ptr<RotatingLogFile> file;
    std::mutex stdout_mutex;
};

// Set once while the application is built, read from any thread afterwards.
LoggerState* g_logger = nullptr;

}  // namespace

void Logger::install(const LogSettings& settings, const std::filesystem::path& folder, std::string_view package_name) {
    // Built aside, so a failure below leaves the previously installed logger in place.
    auto state = std::make_unique<LoggerState>();
    state->settings = settings;
    if (settings.to_stdout) {
        // Standard output may be a pipe whose reader is gone; a line written there is lost, and
        // the default SIGPIPE would end the whole program instead.
        struct sigaction current {};
        // Only the default action is replaced; a handler the program has already set stays.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    }
    if (settings.to_file) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw std::runtime_error("cannot create log folder " + folder.string() + ": " + ec.message());
        const std::string name = settings.file_name.empty() ? std::string(package_name) + ".log" : settings.file_name;
        state->file = std::make_unique<RotatingLogFile>(folder / name, settings.max_file_size);
    }
    // Frees the earlier state and closes its file, so no other thread may be logging during a
    // reinstall.
    delete g_logger;
    g_logger = state.release();
}

void Logger::log(LogLevel level, std::string_view target, std::string_view message) {
    LoggerState* state = g_logger;
    // Higher values are more detailed: with the level at Info (3), Debug (4) is dropped and Warn
    // (2) passes.
    if (!state || level > state->settings.level) return;
    const std::string line = format_log_line(std::chrono::system_clock::now(), target, level, message);
    if (state->settings.to_stdout) {
        std::lock_guard lock(state->stdout_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (state->file) {
        try {
            state->file->write(line);
        } catch (const std::exception& e) {
            // The record's line feed is cut off so that the error text follows on the same line.
            std::cerr << "Error performing logging. record: " << line.substr(0, line.size() - 1)
                      << " error: " << e.what() << '\n';
        }
    }
}

void log_info(std::string_view target, std::string_view message) { Logger::log(LogLevel::Info, target, message); }

std::filesystem::path app_log_dir(std::string_view identifier) { return app_data_dir(identifier) / "logs"; }

std::filesystem::path app_data_dir(std::string_view identifier) {
    std::filesystem::path base;
    // A relative or empty XDG_DATA_HOME is passed over in favour of HOME. With HOME=/home/u and
    // the identifier "app", the result is /home/u/.local/share/app; the folder is not created
    // here.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/') {
        base = data_home;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        throw std::runtime_error("cannot find the per-user data folder: HOME is not set");
    }
    return base / std::string(identifier);
}

}  // namespace quor::platform
