// Files through the framework: every open, read and write of a file goes through here, and
// every failure arrives as a CFileException naming its cause and the path.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/core/wintypes.h"

#include <cstddef>
#include <string>

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    CFileException(int cause, std::string fileName, int osError = 0)
        : m_cause(cause), m_strFileName(std::move(fileName)), m_lOsError(osError) {}
    bool GetErrorMessage(std::string& message) const override;
    int m_cause;
    std::string m_strFileName;
    int m_lOsError; // the system's errno behind the cause, 0 when none
};

// The framework's text for a cause, %1 standing for the path.
const char* FileErrorText(int cause);
// That text with the path in place of %1.
std::string FileErrorMessage(int cause, const std::string& path);
// The cause an errno value maps to.
int CauseFromErrno(int error);

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        // This program's own, with modeCreate | modeWrite: a regular or missing file is always
        // replaced whole, never written in place, so that a reader of the name sees the old
        // contents or the new ones and nothing between (hard links and an owner the user is
        // not are given up for it). Anything that is no regular file is written as it is.
        modeReplace = 0x10000,
    };

    // Opens `path` for exclusive use: another open of the same file, by this program or another
    // copy of it, fails with a sharing violation while this one lasts. modeCreate | modeWrite
    // writes the file a symbolic link names, and replaces a regular file safely where that
    // keeps what the user had: the data goes to an unnamed new file beside it (a named one
    // where the filesystem has none), with the old file's mode and owner, which takes the
    // old one's place only when Close succeeds. Written in place instead: a file with other
    // hard links (they would keep the old data), one whose owner a replacement could not keep,
    // one in a folder where no file can be made, and anything that is no regular file. A
    // regular file written in place gets the whole new contents in one write at Close, which
    // a kill cannot part when they fit in a page and are as long as the old (a results file).
    CFile(LPCSTR path, UINT flags);
    ~CFile(); // closes; an unfinished replacement is dropped, the old file kept
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    UINT Read(void* buffer, UINT count); // the bytes read; 0 at the end
    void Write(const void* buffer, UINT count);
    void Close();
    const std::string& GetFilePath() const { return m_path; }

private:
    [[noreturn]] void Throw(int error) const;
    [[noreturn]] void AbortAndThrow(int error); // drops what is open, then throws
    void Abort() noexcept;
    void WriteOut(const void* buffer, std::size_t count); // all of it, or throws
    bool OpenReplacement(unsigned mode);                  // false with errno set
    bool LinkUnnamed();                                   // false with errno set

    std::string m_path;
    std::string m_target;   // the file written: `path`, or what its symbolic links name
    std::string m_tempPath; // a named replacement being written, if any
    bool m_unnamed = false; // the replacement being written has no name yet
    // A regular file written in place: the new contents are kept here and go over the old ones
    // in one write at Close, what lies past them cut after it.
    bool m_inPlace = false;
    std::string m_pending;
    int m_fd = -1;
    int m_lockFd = -1; // holds the lock on an existing target while its replacement is written
};

namespace platform {

// The largest process number Linux gives (PID_MAX_LIMIT, 2^22).
inline constexpr long kMaxPid = 4194304;

// Whether `name` is one a replacement file is given while it is named (".kinetra-save-PID-N",
// N the attempt, 0 to 99, or the six characters mkostemp puts in), and its PID: a decimal in
// range, without sign, blank or leading zero.
bool LeftoverPid(const std::string& name, long& pid);

// The whole content of the regular file `path`, read without a lock; false with `error` set
// (in words to act on) when it is not a regular file, is larger than `maxBytes` or cannot
// be read. Never blocks on a special file.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out,
                     std::string& error);

// The first line of a small file (of /proc or /sys); empty when there is none.
std::string FirstLine(const std::string& path);

// The whole content of `path` as a program with more rights than the file's writer reads it:
// the name is no symbolic link and the open cannot block; it must be a regular file of at most
// `maxBytes`, with no other hard link, owned by the owner of its folder (so that no file of
// someone else's is linked in). False with `error` set, in words, otherwise; "no such file"
// when there is none.
bool ReadFolderOwnersFile(const std::string& path, std::size_t maxBytes, std::string& out,
                          std::string& error);

// `text` as the regular file `path`, for a program with more rights than the owners of the
// folders on its way: a symbolic link to the folder is followed only where the link, the
// folder it is in and every folder its target passes are root's and writable by no one else
// (an operator's /var/lib/prometheus -> /srv/prometheus; one of another's is refused with the
// rule), none at the name; what is there must be a regular file (a FIFO, a device, a folder is
// refused), and the new file is made in the folder opened and renamed over the old one, so
// that a reader sees the old file or the new one whole. What an earlier replacement that was
// killed left there (".NAME-PID-N" of a process that is gone) is removed. False with `error`
// set, in words, otherwise; nothing is left behind.
bool ReplaceFileSafely(const std::string& path, const std::string& text, unsigned mode,
                       std::string& error);

// Whether a file `path` can be written: it is no folder, and its folder exists and a file can
// be made in it (made and removed at once, nothing left); an existing device or pipe is
// written where it is and needs no new file. With `inPlace` (a CFile opened without
// modeReplace), an existing regular file the user may write is enough where the folder takes
// no new file: it is written where it is. False with `error` set, in words to act on.
bool CanWriteFile(const std::string& path, std::string& error, bool inPlace = false);

} // namespace platform
