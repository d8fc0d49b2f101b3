#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quor::platform {

/// An open file descriptor, closed when destroyed. Move-only.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    /// Closes the descriptor; a close error here has nobody to report to and is dropped.
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&&) = delete;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    /// Closes now; returns the errno of a failed close, 0 on success.
    int close();

private:
    int m_fd;
};

/// The system's text for an error number followed by " (os error N)".
std::string os_error_text(int error);

/// "failed to <action> file at path: <path> with error: <the system's text>".
std::string file_error_text(std::string_view action, std::string_view path, int error);

/// Writes all of `bytes` to `fd`; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes);

/// The whole file at `path`, in file order. Throws std::system_error with the system's error
/// number (EISDIR for a folder).
std::string read_whole_file(const std::string& path);

/// The file that writing `path` replaces: `path` itself, or the file a symbolic link there points to.
std::string replaced_file(const std::string& path);

/// An unused name in the folder of `file` for a file that will replace it: "." + its name +
/// ".tmp-" + random hex.
std::string temporary_path_beside(const std::string& file);

/// Replaces (or creates) the file at `path` with what `fill` writes to the descriptor it is given.
/// The content goes to a new file in the same folder, is flushed to disk and only then renamed
/// over the target, so a failure (full disk, no permission) never leaves a half-written file
/// where a complete one stood, nor a partial one where there was none. An existing file keeps its
/// permissions; a symbolic link is written through to its target. `fill` throws std::system_error
/// on a failed write. Throws std::system_error; the new file is removed again on every failure.
void replace_file(const std::string& path, const std::function<void(int fd)>& fill);

/// Copies everything from `from`, from its current offset to its end, to `to`, in the kernel
/// where it can. Throws std::system_error.
void copy_all(int from, int to);

/// replace_file with exactly `bytes`.
void write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace quor::platform
