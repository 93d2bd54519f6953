#include "platform/core/cfile.h"

#include "platform/core/current_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <vector>

namespace {

const char* const kTexts[] = {
    "No error occurred.",
    "An unknown error occurred while accessing %1.",
    "%1 was not found.",
    "%1 contains an invalid path.",
    "%1 could not be opened because there are too many open files.",
    "Access to %1 was denied.",
    "An invalid file handle was associated with %1.",
    "%1 could not be removed because it is the current directory.",
    "%1 could not be created because the directory is full.",
    "Seek failed on %1",
    "A hardware I/O error was reported while accessing %1.",
    "A sharing violation occurred while accessing %1.",
    "A locking violation occurred while accessing %1.",
    "Disk full while accessing %1.",
    "An attempt was made to access %1 past its end.",
};

// Exclusive use of an open file, as a lock every copy of the program takes.
bool LockExclusive(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The file `path` finally names: a symbolic link (or a chain of them) is followed, also to a
// target that does not exist yet, so that it is the target that gets written.
std::string Resolved(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n <= 0)
            return path;
        link.resize(std::size_t(n));
        if (link[0] != '/') {
            const std::size_t slash = path.find_last_of('/');
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = link;
    }
    return path;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

const char* FileErrorText(int cause) {
    if (cause < 0 || cause > CFileException::endOfFile)
        cause = CFileException::genericException;
    return kTexts[cause];
}

int CauseFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return CFileException::badPath;
    case EMFILE:
    case ENFILE:
        return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return CFileException::accessDenied;
    case EBADF:
        return CFileException::invalidFile;
    case ESPIPE:
        return CFileException::badSeek;
    case EIO:
        return CFileException::hardIO;
    case EWOULDBLOCK:
        return CFileException::sharingViolation;
    case ENOLCK:
        return CFileException::lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return CFileException::diskFull;
    default:
        return CFileException::genericException;
    }
}

std::string FileErrorMessage(int cause, const std::string& path) {
    std::string message = FileErrorText(cause);
    const std::size_t at = message.find("%1");
    if (at != std::string::npos)
        message.replace(at, 2, path);
    return message;
}

bool CFileException::GetErrorMessage(std::string& message) const {
    message = FileErrorMessage(m_cause, m_strFileName);
    return true;
}

void CFile::Throw(int error) const {
    throw CFileException(CauseFromErrno(error), m_path, error);
}

void CFile::AbortAndThrow(int error) {
    Abort(); // closing may change errno: the caller took the cause before
    Throw(error);
}

CFile::CFile(LPCSTR path, UINT flags) : m_path(path ? path : "") {
    if (m_path.empty())
        throw CFileException(CFileException::badPath, m_path);
    const bool write = (flags & (modeWrite | modeReadWrite)) != 0;
    const bool create = (flags & modeCreate) != 0;

    if (!write) {
        // O_NONBLOCK: a FIFO must not hold the program at the open.
        m_fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            Throw(errno);
        struct stat st {};
        if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Only regular files are read: a directory, a FIFO or a device is no results file.
            Abort();
            throw CFileException(CFileException::accessDenied, m_path);
        }
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        if (!LockExclusive(m_fd)) {
            AbortAndThrow(errno);
        }
        platform::FileUsed(m_path);
        return;
    }

    m_target = Resolved(m_path);
    struct stat st {};
    const bool exists = stat(m_target.c_str(), &st) == 0;
    if (create && (!exists || S_ISREG(st.st_mode))) {
        if (exists) {
            // Held while the replacement is written: no other copy may use the file meanwhile.
            m_lockFd = open(m_target.c_str(), O_RDONLY | O_CLOEXEC);
            if (m_lockFd < 0)
                Throw(errno);
            if (access(m_target.c_str(), W_OK) != 0) {
                AbortAndThrow(errno);
            }
            if (!LockExclusive(m_lockFd)) {
                AbortAndThrow(errno);
            }
        }
        const bool ownerKept =
            !exists || (st.st_uid == geteuid() && st.st_gid == getegid()) || geteuid() == 0;
        const bool replace = (flags & modeReplace) != 0;
        if (!exists || replace || (st.st_nlink == 1 && ownerKept)) {
            const unsigned mode = exists ? (st.st_mode & 07777) : 0666 & ~CurrentUmask();
            if (OpenReplacement(mode)) {
                if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()))
                    (void)!fchown(m_fd, st.st_uid, st.st_gid);
                LockExclusive(m_fd);
                platform::FileUsed(m_path);
                return;
            }
            const int error = errno;
            // No new file can be made beside it (a folder the user may not write to): an
            // existing file the user may write is written in place.
            if (!exists || replace || (error != EACCES && error != EPERM)) {
                AbortAndThrow(error);
            }
        }
        if (m_lockFd >= 0)
            close(m_lockFd);
        m_lockFd = -1;
    }

    // In place: not a regular file (a device such as /dev/full, a FIFO with a reader), or a
    // regular file that a replacement would part from what it is. O_NONBLOCK keeps a FIFO
    // without a reader from holding the program; nothing is cut before the lock is held.
    m_fd = open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (m_fd < 0)
        Throw(errno);
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    if (!LockExclusive(m_fd)) {
        AbortAndThrow(errno);
    }
    // Not cut now, and not written piece by piece: the new contents go over the old in one
    // write at Close, then what lies past them is cut. A program killed before leaves the old
    // file, never an empty or a half-written one.
    struct stat now {};
    m_inPlace = create && fstat(m_fd, &now) == 0 && S_ISREG(now.st_mode);
    platform::FileUsed(m_path);
}

namespace {

// A complete replacement named by a program killed between naming it and putting it in
// place: ".kinetra-save-PID-N" (or mkostemp's "-XXXXXX") whose PID runs no more. Removed by the
// next save in the folder, so none stays for longer than that: one's own, and as root also
// another user's, as root's save gives a replacement the owner of the file it replaces.
void RemoveOrphans(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const uid_t me = geteuid();
    while (const dirent* entry = readdir(dir)) {
        long pid = 0;
        struct stat st {};
        // Looked up and removed in the folder opened, not by a path that could lead elsewhere.
        if (platform::LeftoverPid(entry->d_name, pid) && kill(pid_t(pid), 0) != 0 &&
            errno == ESRCH && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && (st.st_uid == me || me == 0))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// A new file in `folder`: of no name where the file system makes such files, else named
// ".kinetra-save-PID-XXXXXX", the name in `named` (which the next save removes should this
// program be killed). -1 with errno set when none can be made.
int NewFileIn(const std::string& folder, unsigned mode, std::string& named) {
    named.clear();
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string pattern = folder + "/.kinetra-save-" + std::to_string(getpid()) + "-XXXXXX";
    const int namedFd = mkostemp(pattern.data(), O_CLOEXEC);
    if (namedFd >= 0)
        named = pattern;
    return namedFd;
}

} // namespace

bool CFile::OpenReplacement(unsigned mode) {
    const std::string folder = FolderOf(m_target);
    RemoveOrphans(folder);
    // Unnamed until it is complete: a program killed meanwhile leaves nothing behind.
    m_fd = NewFileIn(folder, mode, m_tempPath);
    if (m_fd < 0)
        return false;
    m_unnamed = m_tempPath.empty();
    fchmod(m_fd, mode); // exactly the old mode, whatever the umask
    return true;
}

CFile::~CFile() {
    Abort();
}

void CFile::Abort() noexcept {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (!m_tempPath.empty())
        unlink(m_tempPath.c_str());
    m_tempPath.clear();
    m_unnamed = false;
    m_inPlace = false;
    m_pending.clear();
    if (m_lockFd >= 0)
        close(m_lockFd);
    m_lockFd = -1;
}

bool CFile::LinkUnnamed() {
    // A name of its own for the complete file, then the rename over the old one: the file has
    // a name in the folder for no longer than that takes.
    const std::string fdPath = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = FolderOf(m_target) + "/.kinetra-save-" + std::to_string(getpid()) + "-" +
                           std::to_string(attempt);
        if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_unnamed = false;
            m_tempPath = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (m_fd < 0)
        throw CFileException(CFileException::invalidFile, m_path);
    UINT done = 0;
    while (done < count) {
        const ssize_t n = read(m_fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw(errno);
        if (n == 0)
            break;
        done += UINT(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_fd < 0)
        throw CFileException(CFileException::invalidFile, m_path);
    if (m_inPlace) {
        m_pending.append(static_cast<const char*>(buffer), count);
        return;
    }
    WriteOut(buffer, count);
}

void CFile::WriteOut(const void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = write(m_fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw(errno);
        if (n == 0)
            throw CFileException(CFileException::diskFull, m_path); // a short write
        done += std::size_t(n);
    }
}

void CFile::Close() {
    if (m_fd < 0)
        return;
    if (m_unnamed || !m_tempPath.empty()) {
        // The new contents are on the disk before they take the old file's place.
        if (fsync(m_fd) != 0) {
            AbortAndThrow(errno);
        }
        if (m_unnamed && !LinkUnnamed()) {
            AbortAndThrow(errno);
        }
        if (rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
            AbortAndThrow(errno);
        }
        m_tempPath.clear();
        const int dir = open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    if (m_inPlace) {
        m_inPlace = false;
        const std::string contents = std::move(m_pending);
        m_pending.clear();
        try {
            WriteOut(contents.data(), contents.size());
        } catch (const CFileException&) {
            Abort();
            throw;
        }
        if (ftruncate(m_fd, off_t(contents.size())) != 0) {
            AbortAndThrow(errno);
        }
    }
    const int fd = m_fd;
    m_fd = -1;
    const int result = close(fd);
    const int e = errno;
    if (m_lockFd >= 0)
        close(m_lockFd);
    m_lockFd = -1;
    if (result != 0)
        Throw(e);
}

namespace platform {

bool LeftoverPid(const std::string& name, long& pid) {
    const std::string prefix = ".kinetra-save-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t at = prefix.size();
    const std::size_t digits = name.find_first_not_of("0123456789", at);
    // A process number as getpid() gives it: decimal, no sign, no leading zero, in range.
    if (digits == std::string::npos || digits == at || digits - at > 7 || name[at] == '0' ||
        name[digits] != '-')
        return false;
    pid = std::strtol(name.c_str() + at, nullptr, 10);
    if (pid > kMaxPid)
        return false;
    const std::string suffix = name.substr(digits + 1);
    const auto decimal = [](const std::string& t) {
        return !t.empty() && t.size() <= 2 &&
               t.find_first_not_of("0123456789") == std::string::npos &&
               (t.size() == 1 || t[0] != '0');
    };
    const auto temporary = [](const std::string& t) { // mkostemp's XXXXXX
        return t.size() == 6 &&
               t.find_first_not_of(
                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                   std::string::npos;
    };
    return decimal(suffix) || temporary(suffix);
}

namespace {

std::string TooLarge(std::size_t maxBytes) {
    return maxBytes >= (std::size_t(1) << 20)
               ? "larger than the " + std::to_string(maxBytes >> 20) + " MiB allowed"
               : "larger than the " + std::to_string(maxBytes) + " bytes allowed";
}

// The rest of an open regular file of `st`, closed after: false with `error` set when it is
// larger than `maxBytes` (or grows past them while it is read) or cannot be read.
bool ReadOpened(int fd, const struct stat& st, std::size_t maxBytes, std::string& out,
                std::string& error) {
    bool ok = true;
    if (std::size_t(st.st_size) > maxBytes)
        ok = false, error = TooLarge(maxBytes);
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false, error = std::strerror(errno);
        else if (out.size() + std::size_t(n) > maxBytes) // it grew while being read
            ok = false, error = TooLarge(maxBytes);
        else
            out.append(buffer, std::size_t(n));
    }
    close(fd);
    if (!ok)
        out.clear();
    return ok;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISLNK(mode))
        return "a symbolic link, not a file";
    if (S_ISFIFO(mode))
        return "a FIFO (a named pipe), not a file";
    if (S_ISBLK(mode) || S_ISCHR(mode))
        return "a device, not a file";
    if (S_ISSOCK(mode))
        return "a socket, not a file";
    return "not a regular file";
}

// Whether a folder is root's alone: root's, and writable by no one else.
bool RootsAlone(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The parts of a path, in order: "" and "." dropped.
std::deque<std::string> PartsOf(const std::string& path) {
    std::deque<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (const std::string part = path.substr(start, end - start); !part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The folder `path` opened component by component from the root (or the current folder), so
// that what a folder's owner renames or links meanwhile cannot lead the open elsewhere. A
// symbolic link on the way is followed only as privileged tools follow one: where the link is
// root's, the folder it is in is root's alone, and so is every folder its target passes (all
// but the last: /var/lib/prometheus may link to /srv/prometheus, which is prometheus's, as
// /var/lib/prometheus itself would be); at most 40 links. ".." is refused in `path`, followed
// in a link's target under the same rule. -1 with `error` set otherwise.
int OpenFolderSafely(const std::string& path, std::string& error) {
    struct Part {
        std::string name;
        std::string link; // the link whose target it is part of, and which it passes; or ""
    };
    std::deque<Part> parts;
    for (const std::string& p : PartsOf(path))
        parts.push_back({p, ""});
    int fd = open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string reached = path.starts_with('/') ? "" : ".";
    const auto fail = [&fd](std::string& out, const std::string& why) {
        if (fd >= 0)
            close(fd);
        out = why;
        return -1;
    };
    for (int links = 0; fd >= 0 && !parts.empty();) {
        const Part part = parts.front();
        parts.pop_front();
        reached = part.name == ".." ? reached.substr(0, reached.find_last_of('/'))
                                    : reached + "/" + part.name;
        if (part.name == ".." && part.link.empty())
            return fail(error, "the folder " + path + " is named with \"..\"");
        struct stat st {};
        if (part.name != ".." && fstatat(fd, part.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            struct stat here {};
            const std::string refused = "the folder " + reached + " is a symbolic link ";
            const std::string rule = ": a link is followed only where it and the folders it is "
                                     "in and passes are root's, and writable by no one else";
            if (st.st_uid != 0)
                return fail(error, refused + "of user " + std::to_string(st.st_uid) + rule);
            if (fstat(fd, &here) != 0 || !RootsAlone(here))
                return fail(error, refused + "in a folder others may write" + rule);
            if (++links > 40)
                return fail(error, refused + "of too many links on the way");
            char target[PATH_MAX];
            const ssize_t n = readlinkat(fd, part.name.c_str(), target, sizeof target - 1);
            if (n <= 0)
                return fail(error, refused + "that cannot be read: " + std::strerror(errno));
            const std::string to(target, std::size_t(n));
            std::deque<std::string> targetParts = PartsOf(to);
            for (auto at = targetParts.rbegin(); at != targetParts.rend(); ++at)
                parts.push_front({*at, at == targetParts.rbegin() ? part.link : reached});
            reached = reached.substr(0, reached.find_last_of('/'));
            if (to.starts_with('/')) {
                close(fd);
                fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                reached = "";
                if (fd >= 0 && (fstat(fd, &here) != 0 || !RootsAlone(here)))
                    return fail(error, "the folder / is not root's alone" + rule);
            }
            continue;
        }
        const int next =
            openat(fd, part.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        if (next < 0)
            return fail(error, "the folder " + reached + ": " +
                                   (fstatat(fd, part.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                            !S_ISDIR(st.st_mode)
                                        ? std::string(KindOf(st.st_mode))
                                        : std::string(std::strerror(openError))));
        close(fd);
        fd = next;
        // A folder a link's target passes: what another may write could be swapped.
        if (!part.link.empty() && (fstat(fd, &st) != 0 || !RootsAlone(st)))
            return fail(error, "the folder " + reached + ", on the way of the link " + part.link +
                                   ", may be written by others than root: the link is not "
                                   "followed");
    }
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

} // namespace

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out,
                     std::string& error) {
    out.clear();
    // Non-blocking, so that a FIFO or a device without data cannot hold the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        error = known ? KindOf(st.st_mode) : std::strerror(errno);
        close(fd);
        return false;
    }
    return ReadOpened(fd, st, maxBytes, out, error);
}

bool ReadFolderOwnersFile(const std::string& path, std::size_t maxBytes, std::string& out,
                          std::string& error) {
    out.clear();
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat dirSt {};
    if (dir < 0 || fstat(dir, &dirSt) != 0) {
        error = "the folder " + folder + ": " + std::strerror(errno);
        if (dir >= 0)
            close(dir);
        return false;
    }
    // The name is looked up in the folder opened above, so that nothing renamed meanwhile
    // changes which folder it is; a link is not followed, and no open waits for a writer.
    const int fd =
        openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    const int openError = errno;
    struct stat st {};
    if (fd < 0) {
        if (openError == ELOOP && fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            error = KindOf(st.st_mode);
        else
            error = openError == ENOENT ? "no such file" : std::strerror(openError);
        close(dir);
        return false;
    }
    close(dir);
    bool ok = fstat(fd, &st) == 0;
    if (!ok)
        error = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        ok = false, error = KindOf(st.st_mode);
    else if (st.st_nlink != 1)
        // Another name of the same file may be anyone's: the folder's owner can link in a
        // file they could not read.
        ok = false, error = "a file with other hard links";
    else if (st.st_uid != dirSt.st_uid)
        ok = false,
        error = "owned by user " + std::to_string(st.st_uid) + ", not by the folder's owner";
    if (!ok) {
        close(fd);
        return false;
    }
    return ReadOpened(fd, st, maxBytes, out, error);
}

namespace {

// The temporary files of replacements of `name` in the folder `dir` whose processes were
// killed before they renamed them: ".NAME-PID-N", regular files, of processes that are gone.
void RemoveLeftovers(int dir, const std::string& name) {
    const int listed = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0)
            close(listed);
        return;
    }
    const std::string prefix = "." + name + "-";
    std::vector<std::string> gone;
    while (const dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (!entry.starts_with(prefix))
            continue;
        const std::string rest = entry.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        const auto digits = [](const std::string& t) {
            return !t.empty() && t.size() <= 10 &&
                   t.find_first_not_of("0123456789") == std::string::npos;
        };
        if (dash == std::string::npos || !digits(rest.substr(0, dash)) ||
            !digits(rest.substr(dash + 1)))
            continue;
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        struct stat st {};
        if (pid > 0 && pid != getpid() && kill(pid_t(pid), 0) != 0 && errno == ESRCH &&
            fstatat(dirfd(d), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            gone.push_back(entry);
    }
    for (const std::string& entry : gone)
        unlinkat(dirfd(d), entry.c_str(), 0);
    closedir(d);
}

} // namespace

bool ReplaceFileSafely(const std::string& path, const std::string& text, unsigned mode,
                       std::string& error) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") {
        error = path + " names no file";
        return false;
    }
    const int dir = OpenFolderSafely(folder, error);
    if (dir < 0)
        return false;
    RemoveLeftovers(dir, name);
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        error = KindOf(st.st_mode);
        close(dir);
        return false;
    }
    // A name of its own beside the target, never one that exists (O_EXCL): a link put there
    // is not followed, a file put there is not taken.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = "." + name + "-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    bool ok = fd >= 0;
    if (!ok)
        error = "no file can be made in " + folder + ": " + std::strerror(errno);
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false, error = std::strerror(errno);
        else
            done += std::size_t(n);
    }
    // Its mode whatever the umask; on the disk before it takes the target's name.
    if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0))
        ok = false, error = std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && ok)
        ok = false, error = std::strerror(errno);
    if (ok && renameat(dir, temporary.c_str(), dir, name.c_str()) != 0)
        ok = false, error = std::strerror(errno);
    if (!ok && fd >= 0)
        unlinkat(dir, temporary.c_str(), 0);
    close(dir);
    return ok;
}

bool CanWriteFile(const std::string& target, std::string& error, bool inPlace) {
    // The file a CFile would write: a link's target, in its folder.
    const std::string path = Resolved(target);
    const std::string folder = FolderOf(path);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        error = errno == ENOENT || errno == ENOTDIR
                    ? "the folder " + folder + " does not exist"
                    : "the folder " + folder + " cannot be reached: " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "it is a folder";
        return false;
    }
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return true; // a device or pipe is written where it is, as ever
    // Made as a replacement would be, and removed at once.
    std::string named;
    const int fd = NewFileIn(folder, 0600, named);
    if (!named.empty())
        unlink(named.c_str());
    if (fd < 0) {
        const int e = errno;
        // The writer's own way for it: an existing file the user may write, written in place.
        if (inPlace && (e == EACCES || e == EPERM) && stat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && access(path.c_str(), W_OK) == 0)
            return true;
        error = "no file can be made in " + folder + ": " + std::strerror(e);
        return false;
    }
    close(fd);
    return true;
}

} // namespace platform
