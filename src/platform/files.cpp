/*
 * Reads, writes and copies files through POSIX descriptors, retrying calls that a signal
 * interrupts. Whole-file writes go through replace_file, which creates a temporary file beside the
 * target, lets a callback fill it, flushes it and renames it over the target. Failures travel as
 * errno values in the low-level helpers and become std::system_error in the functions that work on
 * whole files.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/encoding.hpp"

namespace quor::platform {

namespace {

[[noreturn]] void throw_errno(int error) { throw std::system_error(error, std::generic_category()); }

}  // namespace

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::string file_error_text(std::string_view action, std::string_view path, int error) {
    return "failed to " + std::string(action) + " file at path: " + std::string(path) +
           " with error: " + std::strerror(error);
}

Descriptor::~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
Descriptor::Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

int Descriptor::close() {
    // Forgotten before the close, even if that fails: the system may already have given the number
    // to another file, which a second close would hit.
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0 ? 0 : errno;
}

// A write may take only part of the data. With 10 bytes and a result of 4, the view moves on and
// the next round offers the remaining 6. Empty input returns 0 without a system call.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string read_whole_file(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw_errno(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_errno(errno);
    // A folder can be opened for reading, so it has to be turned away here.
    if (S_ISDIR(info.st_mode)) throw_errno(EISDIR);
    std::string bytes;
    // The size is only a hint for the allocation. The loop reads until the end, so a file that
    // grows meanwhile or reports size 0 is still read whole.
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno(errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string replaced_file(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it and never report one.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    // Replace what the link points at, not the link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

std::string temporary_path_beside(const std::string& file) {
    const std::filesystem::path file_path(file);
    const std::filesystem::path folder = file_path.has_parent_path() ? file_path.parent_path() : ".";
    // Six random bytes make 12 hex digits, so "notes.txt" becomes ".notes.txt.tmp-" and 12 digits.
    // Staying in the same folder keeps the later rename on one file system.
    return (folder / ("." + file_path.filename().string() + ".tmp-" + random_hex(6))).string();
}

void replace_file(const std::string& path, const std::function<void(int fd)>& fill) {
    const std::string target = replaced_file(path);
    struct stat info {};
    const bool existed = ::stat(target.c_str(), &info) == 0;
    const std::filesystem::path target_path(target);
    const std::filesystem::path folder = target_path.has_parent_path() ? target_path.parent_path() : ".";
    const std::string temporary = temporary_path_beside(target);

    // 0666 lets the umask decide for a new file, as a plain create would.
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) throw_errno(errno);
    try {
        // The mask drops the file-type bits of st_mode, leaving the permission bits that fchmod
        // takes.
        if (existed && S_ISREG(info.st_mode)) {
            // Best effort: a file system without owners or modes keeps its own.
            (void)::fchmod(fd.get(), info.st_mode & 07777);
            (void)::fchown(fd.get(), info.st_uid, info.st_gid);
        }
        fill(fd.get());
        // Flush, close, rename, in this order: late write errors surface while the old file is
        // still in place.
        if (::fsync(fd.get()) != 0) throw_errno(errno);
        if (const int error = fd.close()) throw_errno(error);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw_errno(errno);
    } catch (...) {
        // The descriptor is already -1 when the close or the rename failed, and must not be closed
        // again.
        if (fd.get() >= 0) fd.close();
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable; the file is complete either way, so a failure is not reported.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
}

void copy_all(int from, int to) {
    bool copied_any = false;
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' own positions, so each
        // round of up to 1 GiB continues where the last one stopped.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0) return;
        if (errno == EINTR) continue;
        // Some file systems and kernels copy only through user space.
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
        // The fallback is taken only if the first successful copy never came; after some progress
        // even these errors are reported.
        if (!unsupported || copied_any) throw_errno(errno);
        break;
    }
    // Neither offset has moved at this point, so the plain loop starts from the same place.
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno(errno);
        }
        if (n == 0) return;
        if (const int error = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            throw_errno(error);
        }
    }
}

void write_whole_file(const std::string& path, std::string_view bytes) {
    replace_file(path, [bytes](int fd) {
        if (const int error = write_all(fd, bytes)) throw_errno(error);
    });
}

}  // namespace quor::platform
