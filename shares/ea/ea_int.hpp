// Pieces shared by the attribute functions: big-endian fields, whole reads and writes at
// an offset, descriptor and directory holders, and the stream's size rules.
#ifndef VELM_SHARES_EA_INT_HPP
#define VELM_SHARES_EA_INT_HPP

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velm/ea.h"
#include "vlib/error.h"

namespace velm::ea {

inline uint32_t Be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline uint16_t Be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
inline void PutBe16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

using PreadFn = ssize_t (*)(int fd, void *pBuf, size_t cb, off_t off);
using PwriteFn = ssize_t (*)(int fd, const void *pBuf, size_t cb, off_t off);
/* Reads up to cb bytes at off, retrying short reads; the count read (less at the end of
 * the file), or -1 with errno. */
ssize_t ReadAt(int fd, void *pBuf, size_t cb, off_t off, PreadFn readAt = pread);
/* Writes all cb bytes at off; false with errno (ENOSPC for a short write) otherwise. */
bool WriteAt(int fd, const void *pBuf, size_t cb, off_t off, PwriteFn writeAt = pwrite);

/* The calls through which a fork is rewritten; a test replaces one to make it fail. */
struct ForkCalls {
    int (*open)(const char *szPath, int flags);
    PreadFn pread;
    PwriteFn pwrite;
    int (*ftruncate)(int fd, off_t size);
    int (*fsync)(int fd);
};
extern ForkCalls gForkCalls;

/* Size on disk of an entry whose name length (with the NUL) is nameLen. */
inline uint32_t EntrySize(uint32_t nameLen) { return (nameLen + 14) & ~3u; }

/* The header image of a new stream file. */
void FreshHeader(VELMEASHEADER &h);
/* Fills the 120-byte image from file bytes and back. */
void DecodeHeader(const uint8_t *p, VELMEASHEADER &h);
void EncodeHeader(const VELMEASHEADER &h, uint8_t *p);

/* Frees the entries' names and the table. */
void FreeEntries(VELMEASTREAM *pStream);

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }
    bool Ok() const { return fd_ >= 0; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

class Dir {
public:
    explicit Dir(DIR *d = nullptr) : d_(d) {}
    ~Dir()
    {
        if (d_)
            closedir(d_);
    }
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;
    DIR *Get() const { return d_; }

private:
    DIR *d_;
};

/* Closes a stream on the way out (its descriptor stays the caller's). */
class StreamHolder {
public:
    explicit StreamHolder(VELMEASTREAM *p = nullptr) : p_(p) {}
    ~StreamHolder()
    {
        if (p_)
            VELMEASClose(p_);
    }
    StreamHolder(const StreamHolder &) = delete;
    StreamHolder &operator=(const StreamHolder &) = delete;
    VELMEASTREAM *Get() const { return p_; }
    void Reset(VELMEASTREAM *p)
    {
        if (p_)
            VELMEASClose(p_);
        p_ = p;
    }

private:
    VELMEASTREAM *p_;
};

}  // namespace velm::ea



namespace velm::ea {

/* Runs a system tool at its rooted path with up to four arguments; its exit status, or
 * -1 when it could not be run (the exec function's 255 included). */
int RunTool(const char *szAbs, const char *a1, const char *a2 = nullptr, const char *a3 = nullptr,
            const char *a4 = nullptr);

/* A path cut at its last "/" (one trailing "/" ignored): the directory part before it,
 * the last component after it, and whether there was a "/". */
struct PathParts {
    std::string dir;
    std::string name;
    bool slash = false;
    /* The directory part followed by "/", or "" for a path without "/". */
    std::string Prefix() const { return slash ? dir + "/" : std::string(); }
};
PathParts SplitPath(const std::string &path);

/* Sets the error record and errno for a companion path that does not fit. */
int NameTooLong();

/* Opens a path given to the attribute functions (absolute: walked from "/", relative: from
 * the working folder) as vlib::WalkOpen does: a link at any component, a FIFO, a device or
 * root's file of two names is refused, never followed or waited on. */
int WalkPath(const std::string &path, int flags, mode_t mode = 0, unsigned how = 0);
/* What such a walk opened (asked with flags, O_TRUNC left to this) checked once more for
 * writing: a companion written through a second name would change a file elsewhere, so a
 * file of two names is refused (logged, 0x0300, errno EPERM); then O_TRUNC is applied.
 * The descriptor, or -1 with it closed. */
int OneNameForWriting(int fd, int flags, const std::string &what);
/* The path under which a call of this process (an attribute call, the kernel's file
 * calls) reaches a file it has opened and checked: "/proc/self/fd/<fd>". A program this
 * process runs is given vlib::FdPath instead. */
std::string SelfFdPath(int fd);
/* The folder that holds the path's last component (walked likewise) and that component. */
int WalkPathParent(const std::string &path, std::string &leaf);

/* Writes the entry name of the folder dirFd anew, never through what stands there: a
 * temporary file of this process beside it gets the old file's bytes (keep) and then what
 * write puts into it, is given mode (keep: the old file's, when there is one), synced and
 * renamed over the name. A link, a FIFO, a
 * device, a folder or a file of two names at the name is refused (logged, 0x0300) and left
 * as it is. 0, or -1 with the error record set (the temporary removed). */
int ReplaceAt(int dirFd, const std::string &name, mode_t mode, bool keep,
              const std::function<bool(int)> &write);
/* The same for a name that must still be free when the new file is put there: whatever
 * another process put at it meanwhile stays, and the result is 1 (the temporary removed). */
int PlaceNewAt(int dirFd, const std::string &name, mode_t mode, const std::function<bool(int)> &write);
/* The entry-by-entry copy of EACopyAdoubleV2 from a source held open into the companion
 * szDst, written anew; only a source MayReadInto allows of a file owned by owner is read
 * (else -2). Its result code. */
int AdoubleV2From(int src, const char *szSrc, const char *szDst, uid_t owner);
/* A companion file copied whole from src to dst (the plain copy of EACopyAdouble), read only
 * when MayReadInto allows it of a file owned by owner: 0, 1 when there is no source, -1
 * (refused or failed, the error record set). */
int PlainCopy(const std::string &src, const std::string &dst, uid_t owner);
/* EACopyAdouble of the companions of a file owned by owner. */
int AdoubleCopy(const char *szSrc, const char *szDst, int mode, uid_t owner);
/* An attribute to add to a stream: its name (of at most 254 bytes) and value. */
struct NewAttr {
    const char *szName;
    std::string value;
};
/* The attributes, new to the stream (held with a write lock), appended at the end of its
 * table and data area in their order: the image one VELMEASWrite of each would leave,
 * written once and flushed. 0 / -1, the stream as it was on failure. */
int AppendAttrs(VELMEASTREAM *s, const std::vector<NewAttr> &attrs);
/* Copies all bytes of in from offset 0 to out at offset 0; false with 0x0A00 or 0x0B00. */
bool CopyBytes(int in, int out);

/* Runs make(out) and copies out into the caller's buffer (make has checked that it
 * fits); 0, or -1 with the error record set, 0x0200 when memory ran out. */
template <typename Make>
int ToBuffer(char *szBuf, Make make)
{
    try {
        std::string out;
        if (!make(out))
            return -1;
        memcpy(szBuf, out.c_str(), out.size() + 1);
        return 0;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}

}  // namespace velm::ea

namespace velm::ea {

/* The companion path of a file (type 0 per-file, type 1 EA directory), checked against
 * cbLimit with its NUL before any shortening; false with 0x0D00 or 0xC300 set. */
bool CompanionPath(int type, const std::string &path, const char *szSuffix, size_t cbLimit, std::string &out);
/* The EA directory (type 1) or the per-file directory (type 0) of a path. */
bool EADirPath(int type, const std::string &path, size_t cbLimit, std::string &out);

}  // namespace velm::ea

namespace velm::ea {

/* The hidden directory names: "@eaDir", "@tmp". */
extern const char *const kHiddenDirs[2];

}  // namespace velm::ea

namespace velm::ea {

/* The effective user is root for the life of the holder when it was not; Ok() false when
 * it could not become root. */
class EuidRoot {
public:
    EuidRoot();
    ~EuidRoot();
    EuidRoot(const EuidRoot &) = delete;
    EuidRoot &operator=(const EuidRoot &) = delete;
    bool Ok() const { return ok_; }

private:
    uid_t saved_;
    bool switched_ = false;
    bool ok_ = true;
};

/* Queues an index record through the hook (kind VELM_EA_INDEX_FILE or _MEDIA). */
void IndexAdd(int kind, const std::string &path, const char *szOld, int mode);

/* The file-system kind of a path for the attribute code (VELMGetFSType). */
int FsKind(const std::string &path);

}  // namespace velm::ea

namespace velm::ea {

/* Gives the file held open its owner-execute bit as root for the life of the holder (the
 * HFS+ driver resolves the fork file only through a searchable path), then puts the mode
 * and the effective user back. */
class ForkAccess {
public:
    explicit ForkAccess(int fd, mode_t mode);
    ~ForkAccess();
    ForkAccess(const ForkAccess &) = delete;
    ForkAccess &operator=(const ForkAccess &) = delete;

private:
    std::optional<EuidRoot> root_;
    int fd_;
    mode_t mode_;
    bool changed_ = false;
};

/* The fork file of a file, reached with ForkAccess held. */
struct ForkTarget {
    Fd file;
    std::optional<ForkAccess> access;
    std::string path;
    struct stat st;
};
/* Opens the owner file (walked with no link at any component; a directory is 0x0700; a
 * file of more than one name is refused, 0x0300, when writing, and when reading unless it
 * has its owner-execute bit already), takes the access and the fork file's status. writing: every failure is logged; reading:
 * a missing owner is 0x0700, another failure to reach it 0x2700 (0x0300 refused), and a
 * missing fork file is not logged. 0 / -1. */
int ForkTargetGet(const char *szPath, bool writing, ForkTarget &t);

}  // namespace velm::ea

namespace velm::ea {

/* Removes the "@eaDir" of a companion path (cut after its first "@eaDir") when it holds
 * nothing but a regular ".cover" file; 0 also when it is missing, -1 when it holds more. */
int RemoveEADirIfEmpty(const std::string &path);
/* Type 0: empties and removes the per-file directory; type 1: unlinks the resource
 * companion and, unless keepStream, the stream companion. 0 / -1. */
int RemoveCompanions(int type, const std::string &path, bool keepStream);
/* The file-system kind of the folder a path lies in, for removal and rename: the
 * directory part, or the path itself (or the working folder) for a bare name. */
int DetectKind(const std::string &path, bool fromDir);

}  // namespace velm::ea

namespace velm::ea {

/* A companion folder held open: the "@eaDir" of the folder a file lies in, or a folder
 * below it (the per-file directory). Each is opened relative to the folder it belongs to
 * without following a link (O_NOFOLLOW | O_DIRECTORY), and what lies in it is reached
 * relative to it (openat, unlinkat, renameat, fstatat without following): a link or a
 * file planted at a companion name in a share is refused, never followed. */
class CompanionDir {
public:
    CompanionDir() = default;
    CompanionDir(const CompanionDir &) = delete;
    CompanionDir &operator=(const CompanionDir &) = delete;

    /* The "@eaDir" of the folder that path lies in. create: a missing one is made (mode
     * 0777, the access list tool). 1 open, 0 none there (without create), -1 refused (a
     * planted non-folder: logged, 0x0300) or failed (0x0900, 0x3C00). */
    int Open(const std::string &path, bool create);
    /* The folder name below this one, likewise (into sub). */
    int OpenSub(const std::string &name, bool create, CompanionDir &sub) const;

    int DirFd() const { return fd_.Get(); }
    const std::string &Path() const { return path_; }
    /* Opens a regular file of the folder as vlib::WalkOpenAt does (never through a link,
     * never waiting on a FIFO, never root's file of two names); opened for writing, a file
     * of two names is refused too (it leads to a file elsewhere). -1 with errno. */
    int OpenAt(const std::string &name, int flags, mode_t mode = 0) const;
    /* The entry's status without following a link; false with errno. */
    bool StatAt(const std::string &name, struct stat &st) const;
    /* Unlinks an entry (a folder with what it holds, never followed); 0, or -1 with
     * errno; a missing entry is no failure. */
    int RemoveAt(const std::string &name) const;
    /* Removes this folder from its parent when it holds nothing, or only a regular
     * ".cover"; 0 removed, -1 kept. */
    int RemoveIfEmpty() const;

private:
    int OpenIn(int parentFd, const std::string &parentPath, const std::string &name, bool create);
    Fd parent_;
    Fd fd_;
    std::string name_;
    std::string path_;
};

/* A new companion folder held open gets mode 0777, the folder access list and, on HFS+,
 * the Finder's invisible flag. 0, or -1 with 0x2A00. */
int CompanionDirPrepare(int fd, const std::string &path);

/* The entries of the folder fd, read through a descriptor of their own (fd stays as it is):
 * a stream to close, or null with errno. */
DIR *Listing(int fd);
/* Empties a folder held open, its folders below first, never following a link. */
int EmptyDirFd(int dirFd);
/* Unlinks the entry name of the folder dirFd (a folder with what it holds, never followed);
 * 0, or -1 with errno; a missing entry is no failure. */
int RemoveEntryAt(int dirFd, const std::string &name);

/* Whether a companion of a file owned by owner may be read into a file root makes: below a
 * folder others can write, a file of more than one name may be another user's file, and one
 * of another owner is not this file's (root's own, which everyone may read, is: the system
 * writes companions of every user's file); either is refused (logged, errno EPERM, 0x0300).
 * owner -1: any owner. */
bool MayReadInto(const struct stat &st, uid_t owner, const std::string &name);
/* The same of the file held open. */
bool MayReadFd(int fd, uid_t owner, const std::string &name);
/* The owner of the file at path, whose companions are read (root's when it cannot be told). */
uid_t OwnerOf(const std::string &path);

/* Whether the file system of the path keeps owners of its own (not FAT, NTFS or CIFS). */
bool KeepsOwners(const std::string &path);

/* Copies a companion file between folders held open, neither end followed through a link
 * (the copy is written anew, ReplaceAt). The copy keeps the source's mode and, where the
 * destination keeps owners, its owner: it is never more open than the companion it copies.
 * Only what MayReadInto allows of a file owned by owner is read ((uid_t)-1: any owner, a
 * regular file of one name all the same). 0 / -1. */
int CopyAt(const CompanionDir &from, const std::string &fromName, const CompanionDir &to,
           const std::string &toName, uid_t owner);

/* Unlinks a file's companion with the suffix through its "@eaDir" held open; 0, or -1
 * with errno (ENOENT: none there). */
int UnlinkCompanion(const std::string &path, const char *szSuffix);

/* Gives the file at path an empty per-file directory (made anew), held open in dir
 * through its "@eaDir" in ea. 0 / -1. */
int PrepareFileDir(const std::string &path, CompanionDir &ea, CompanionDir &dir);

}  // namespace velm::ea

#endif
