#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace quor {

/// The answer when another running instance has the workspace file open.
inline constexpr const char* already_open_text = "This workspace is already open in another window.";

/// Thrown when another running instance holds the file; what() is already_open_text.
class ClaimRefused : public std::runtime_error {
public:
    ClaimRefused() : std::runtime_error(already_open_text) {}
};

/// One file held against every other holder: a lock of its own open file description
/// (F_OFD_SETLK) on one byte that SQLite never locks. Such a lock is released only when its own
/// descriptor closes (by the holder, or by the kernel when the process ends, also after kill -9),
/// never when the process closes another descriptor of the file, as SQLite's record locks are.
/// It does not stand in the way of SQLite's locks, so other programs still read and write the
/// file. The descriptor is opened for writing where the user may write the file; a file only
/// readable is held with a shared lock, which keeps out only those that could write it.
class FileClaim {
public:
    FileClaim(platform::Descriptor fd, dev_t device, ino_t inode)
        : m_fd(std::move(fd)), m_device(device), m_inode(inode) {}

    bool is_file(dev_t device, ino_t inode) const { return m_device == device && m_inode == inode; }
    /// The held file's descriptor, readable: the file itself even after it was moved or deleted.
    int descriptor() const { return m_fd.get(); }

private:
    platform::Descriptor m_fd;
    dev_t m_device;
    ino_t m_inode;
};

/// The files one host holds: the open workspace's, and those it is about to replace. A host
/// takes each file once; asking again for a file it already holds answers the same claim.
class WorkspaceClaims {
public:
    /// Holds the regular file at `path` (through a symbolic link) for as long as the answer lives.
    /// Answers nullptr when there is nothing to hold: no file there, or one whose locks the
    /// system cannot take (a file system without them), which then stays as open as before.
    /// Throws ClaimRefused when another holder has it. Call it between commands only, while no
    /// SQLite transaction of this process can be open on the file.
    std::shared_ptr<const FileClaim> claim(const std::string& path);

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<const FileClaim>> m_claims;
};

}  // namespace quor
