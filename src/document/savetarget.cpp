/*
 * Resolves a path to the folder and name a save should write to, walking it one component at a
 * time and following symbolic links itself. The walk holds a descriptor of the folder reached, so
 * each name is looked up in that folder even if the path to it changes meanwhile. The result
 * carries that descriptor, the last name and what was found there, or no details if the name
 * doesn't exist yet. openExamined can then open the name and confirm it is still the same file.
 * Failures are reported through errno.
 */
#include "savetarget.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace corvalen {

// Takes ownership of fd after closing the one held, so fd must not be the one already held.
void Descriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool Descriptor::close()
{
    const int fd = fd_;
    // Cleared before closing, so a later reset can't close the same number again, even after a
    // failure. Holding nothing counts as success.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

// In a sticky folder that everyone can write to, a link counts only if it belongs to the follower
// or to the folder's owner. In a root-owned folder of mode 1777, user 1000 follows links of 1000
// and of root, but not those of 1001.
bool mayFollowLink(uid_t linkOwner, const struct stat &folder, uid_t follower)
{
    const bool open = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !open || linkOwner == follower || linkOwner == folder.st_uid;
}

namespace {

constexpr int maxLinks = 40; // as the kernel allows on one path

int openAt(int folder, const char *name, int flags)
{
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Empty parts are kept: "a//b/" gives "a", "", "b", "". The last one tells findSaveTarget that the
// path names a folder.
std::deque<QByteArray> componentsOf(const QByteArray &path)
{
    std::deque<QByteArray> parts;
    for (const QByteArray &part : path.split('/'))
        parts.push_back(part);
    return parts;
}

std::optional<QByteArray> linkText(int folder, const QByteArray &name)
{
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            return std::nullopt;
        // readlinkat cuts a long text without an error, so a full buffer may hold only part of it.
        // Only a shorter result is known to be whole; otherwise the buffer doubles and the link is
        // read again.
        if (n < text.size()) {
            text.truncate(n);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

} // namespace

std::optional<SaveTarget> findSaveTarget(const QByteArray &path)
{
    if (path.isEmpty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    Descriptor folder(openAt(AT_FDCWD, path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY));
    if (folder.get() < 0)
        return std::nullopt;
    std::deque<QByteArray> rest = componentsOf(path);
    const uid_t me = ::geteuid();
    int links = 0;
    // At each turn, folder is the folder reached so far and rest holds the names still to be
    // looked up from it.
    while (!rest.empty()) {
        const QByteArray part = rest.front();
        rest.pop_front();
        const bool last = rest.empty();
        if (part.isEmpty() || part == ".") {
            if (last) { // the path names a folder
                errno = EISDIR;
                return std::nullopt;
            }
            continue;
        }
        struct stat info;
        if (::fstatat(folder.get(), part.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only the last name may be missing, as a new file to create; a missing folder on the
            // way fails.
            if (last && errno == ENOENT)
                return SaveTarget{std::move(folder), part, std::nullopt};
            return std::nullopt;
        }
        // Tested before last, so a link at the end of the path is followed too and the save
        // reaches its target.
        if (S_ISLNK(info.st_mode)) {
            struct stat here;
            if (::fstat(folder.get(), &here) != 0)
                return std::nullopt;
            if (!mayFollowLink(info.st_uid, here, me)) {
                errno = EACCES;
                return std::nullopt;
            }
            // Counted over the whole walk, so links that point at each other end with ELOOP at the
            // 41st.
            if (++links > maxLinks) {
                errno = ELOOP;
                return std::nullopt;
            }
            const auto text = linkText(folder.get(), part);
            if (!text || text->isEmpty()) {
                errno = ENOENT;
                return std::nullopt;
            }
            // The link's text stands for it, from the folder it is in or from the root.
            std::deque<QByteArray> parts = componentsOf(*text);
            // For "link/c" where link reads "../x", rest goes from "c" to "..", "x", "c".
            rest.insert(rest.begin(), parts.begin(), parts.end());
            if (text->startsWith('/')) {
                folder.reset(openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
                if (folder.get() < 0)
                    return std::nullopt;
            }
            continue;
        }
        if (last) {
            if (part == ".." || S_ISDIR(info.st_mode)) {
                errno = EISDIR;
                return std::nullopt;
            }
            return SaveTarget{std::move(folder), part, info};
        }
        // A folder on the way: it is what was examined, not a link put there since.
        const int next = openAt(folder.get(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0)
            return std::nullopt;
        // The parent is closed only now, since opening next needed it.
        folder.reset(next);
    }
    errno = EISDIR;
    return std::nullopt;
}

// O_NOFOLLOW refuses a link now at that name, and comparing device and inode catches another file
// put in its place, giving ESTALE. The comparison comes after the open, so O_TRUNC in flags would
// already have taken effect.
int openExamined(int folder, const QByteArray &name, const struct stat &examined, int flags)
{
    const int fd = openAt(folder, name.constData(), flags | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat now;
    if (::fstat(fd, &now) != 0 || now.st_dev != examined.st_dev || now.st_ino != examined.st_ino) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = ESTALE;
        return -1;
    }
    return fd;
}

} // namespace corvalen
