#include "lib/workspace_claim.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace quor {

namespace {

// SQLite locks the 512 bytes from 0x40000000 (its pending, reserved and shared bytes); the claim
// takes the byte after them, so it never meets them, not even where a file system turns locks
// into record locks on the server.
constexpr off_t claim_byte = 0x40000000 + 512;

bool lock_conflicts(int error) { return error == EAGAIN || error == EACCES; }

}  // namespace

std::shared_ptr<const FileClaim> WorkspaceClaims::claim(const std::string& path) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_claims, [](const auto& held) { return held.expired(); });
    const auto held_claim = [this](const struct stat& info) -> std::shared_ptr<const FileClaim> {
        for (const auto& held : m_claims) {
            if (auto claim = held.lock(); claim && claim->is_file(info.st_dev, info.st_ino)) return claim;
        }
        return nullptr;
    };

    // Found before any descriptor is opened: closing a second one of a file this host holds would
    // drop SQLite's record locks on it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (auto claim = held_claim(info)) return claim;

    short kind = F_WRLCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        kind = F_RDLCK;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) return nullptr;
    platform::Descriptor descriptor(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    struct flock range {};
    range.l_type = kind;
    range.l_whence = SEEK_SET;
    range.l_start = claim_byte;
    range.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (lock_conflicts(errno)) throw ClaimRefused();
        return nullptr;
    }
    auto claim = std::make_shared<const FileClaim>(std::move(descriptor), info.st_dev, info.st_ino);
    m_claims.push_back(claim);
    return claim;
}

}  // namespace quor
