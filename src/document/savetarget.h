#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace corvalen {

// A file descriptor that is closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            reset(other.fd_);
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Gives up the descriptor without closing it.
    void release() { fd_ = -1; }
    void reset(int fd = -1);
    // Closes and reports whether the close went well: a close can be the first to tell of a
    // write that failed.
    bool close();

private:
    int fd_;
};

// Whether a symbolic link may be followed, by the kernel's protected_symlinks rule: in a
// folder that is sticky and writable by everyone only a link of the follower's own or of the
// folder's owner, anywhere else every link. Applied whatever the system's setting, so that
// nobody else's link chooses where a save writes.
bool mayFollowLink(uid_t linkOwner, const struct stat &folder, uid_t follower);

// The file a save writes, found without following a link the rule refuses: the folder it is
// in, open (O_PATH), and its name there, one component that is no link. Links on the way,
// in the folders and at the end, are followed in user space, each checked against the rule,
// so that a link that is followed stays a link and its target receives the text.
struct SaveTarget {
    Descriptor folder;
    QByteArray name;
    std::optional<struct stat> file; // what the name is now, when it exists
};

// nullopt when the path leads to no name a file can have (a refused or looping link, a
// missing folder, a name that is a folder); errno then tells why.
std::optional<SaveTarget> findSaveTarget(const QByteArray &path);

// The file a name in a folder is now opened, when it is still what was examined (same device
// and inode): flags as for openat, O_NOFOLLOW added. -1 otherwise, with errno ESTALE when it
// is another file.
int openExamined(int folder, const QByteArray &name, const struct stat &examined, int flags);

} // namespace corvalen
