// Internal pieces of the copy family.
#ifndef VELM_SHARES_COPY_INT_HPP
#define VELM_SHARES_COPY_INT_HPP

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <sys/stat.h>

#include "velm/copy.h"
#include "velm/ea_known.hpp"
#include "vlib/fileutil.h"
#include "vlib/walk.hpp"

namespace velm::copy {

constexpr int kFsFat = 1;
constexpr size_t kPathMax = 4096;

/* Writes the whole buffer with repeated writes: the bytes written (fewer only when a
 * write wrote nothing), or -1 with errno. */
ssize_t CopyWriteAll(int fd, const char *pBuf, size_t cb);

/* An entry of a copy: the folder that holds it (held open by the caller), its name there,
 * and its path, which serves messages, the callbacks, the companions and the file-system
 * kind. Every act on the entry goes through dirFd: a folder of the tree swapped for a link
 * while the copy runs is never followed. */
struct At {
    int dirFd = -1;
    std::string name;
    std::string path;
    At Child(int fd, const std::string &childName) const { return {fd, childName, path + "/" + childName}; }
};
/* The entry at path: the folder holding it walked from "/" with no link at any component
 * (its descriptor kept in holder). false with the error record set (0x0300 refused, 0x0600
 * missing, 0x0D00 no last component). */
bool AtPath(const std::string &path, vlib::UniqueFd &holder, At &at);

/* The rules an entry of a directory copy is copied by. kCopy: a copy or move of files, which
 * passes the hidden folders, "._" files and special files over. The copy that the source's
 * removal follows (CopyDirectoryWhole) carries everything: kWholeTop its first folder (whose
 * companions lie outside the tree: every one must arrive), kWhole what lies below it (the
 * companion folders "@eaDir" are copied whole, as the files are), kCompanions what lies in a
 * companion folder (plain files, no companion step of their own). */
enum class Rules { kCopy, kWholeTop, kWhole, kCompanions };

/* The files of more than one name a copy made so far (by their source's device and inode):
 * the path of the copy and its device and inode, so that a second name of the source becomes
 * a second name of the copy. */
struct Links {
    struct Made {
        std::string path;
        dev_t dev;
        ino_t ino;
    };
    std::map<std::pair<dev_t, ino_t>, Made> made;
};

/* The workers. dstType -1: taken from the destination's parent directory. links: the
 * second names are kept (a move, a whole copy). */
int CopyDirectoryRecursive(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int srcType,
                           int dstType, int belowShare, Rules rules = Rules::kCopy, Links *links = nullptr);
/* VELMCopyFileCopyDirectory for a copy whose source is removed after it: every entry arrives
 * or the copy fails. The entries a copy passes over ("@tmp", "@eaDir", "._" files that are no
 * companion of a file beside them) are copied as any other entry, with their owners and
 * modes; FIFOs and sockets are made again and second names kept; a device, a companion
 * that cannot be carried or any entry that fails makes the copy fail. Only the "._"
 * companions of the files copied go with their files, in the form the destination keeps.
 * 0 / -1 as VELMCopyFileCopyDirectory. */
int CopyDirectoryWhole(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs);
/* The two above: whole selects the rules. */
int CopyDirectoryByRules(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs, bool whole);
/* What a directory copy knows of an entry it hands over. */
struct EntryKnown {
    int srcType = -1;             /* the source folder's type; -1: looked up */
    unsigned char entryType = 0;  /* DT_REG or DT_LNK; anything else: looked up */
    bool freshFolder = false;     /* the destination folder was made by this copy, closed to others */
    bool nothingListed = false;   /* the source folder's listing held no "@eaDir" and no "._" file */
    Rules rules = Rules::kCopy;   /* kCopy, kWhole or kCompanions */
    Links *links = nullptr;       /* second names kept */
};
/* pFinal, when given, receives the path the copy got (FAT-safe or a conflict's new name). */
int CopyFileCopy(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int dstType,
                 int belowShare, std::string *pFinal = nullptr, const EntryKnown &known = {});
/* A symbolic link made again at the destination (never followed). */
int CopyLinkCopy(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int dstType);

/* The caller's options, or all fields 0. */
const VELMCOPYARGS &Args(const VELMCOPYARGS *pArgs);
bool Cancelled(const VELMCOPYARGS &a);
void ReportError(const VELMCOPYARGS &a, const std::string &path, int code);

/* The directory part of a path ("." when it has none, "/" for a top-level name). */
std::string ParentOf(const std::string &path);
/* File-system kind of a path or of its parent; -1 with the code set and logged. */
int FsTypeOf(const std::string &path);
/* On FAT, the destination with the characters FAT refuses replaced. 0 / -1 (0x8000). */
int FatName(At &dst, int dstType, bool dirMsg);

/* The error record, kept across calls that may overwrite it. */
struct SavedError {
    int code = 0;
    const char *file = nullptr;
    int line = 0;
    void Take();
    /* Sets the record back; returns -1. */
    int Restore() const;
};

/* The owner a destination gets (the source's uid and gid given): false for none. */
bool OwnerFor(const VELMCOPYARGS &a, int dstType, uint32_t &uid, uint32_t &gid);
/* Metadata on an open destination. The owner it is given (the source's uid and gid, or
 * the default), then, with chmod, the source's mode: its set-user-ID and set-group-ID bits
 * only when the owner and group the destination ends with are the source's, as cp -a does
 * when it cannot keep the owner. */
void SetOwnerAndMode(int fd, uint32_t uid, uint32_t gid, mode_t mode, const VELMCOPYARGS &a,
                     int dstType, bool chmod, const std::string &path);
void SetAttributes(int fd, const char *szPath, uint32_t attrWord, int logPriority);
/* Access, modification and creation times on the descriptor (shown: its path for logs). */
void SetTimes(int fd, const std::string &shown, const VELMSTAT &src);
/* With blCopyAcl, the ACL tool copies the list of srcFd onto dstFd, given both through
 * their descriptors' paths. */
void CopyAcl(const VELMCOPYARGS &a, int srcFd, int dstFd, const std::string &src, const std::string &dst);
/* The companion step of a copied entry (VELMEACopy); its result. A move needs every
 * companion to arrive (the caller keeps the source when one did not). */
int RunEACopy(const VELMCOPYARGS &a, const char *szSrc, const char *szDst, int srcType,
              int dstType, int belowShare, const velm::ea::CopyKnown &known = {});

/* The first part of the name of a temporary copy beside the destination. */
constexpr const char *kTempPrefix = ".velmcopy.";
/* Whether an entry may be made at dst: 0 yes (exists: something stands there, to be
 * replaced), 1 something stands there and is left (overwrite 0), -1 with the code set (a
 * folder there, or another entry without overwrite -1). */
int DestinationFree(const At &dst, const VELMCOPYARGS &a, bool &exists);
/* A name free to make a new entry at in the folder dirFd, no one can predict (a file made
 * there under a random name and removed again); "" with errno. */
std::string FreeTemporaryName(int dirFd);
/* Renames the finished temporary of the folder dirFd to name, over an existing one only
 * with replace set. 0, or -1 with errno (EEXIST: a destination appeared meanwhile). */
int PlaceTemporary(int dirFd, const std::string &tmp, const std::string &name, bool replace);

/* The link at name in the folder dirFd, opened itself (never followed): an O_PATH descriptor,
 * with its status in st, or -1 when no link stands there. Its owner and times are given
 * through the descriptor (AT_EMPTY_PATH), never by the name: in a folder others can write the
 * name may lead to a second name of a file elsewhere by then. */
int LinkOpenAt(int dirFd, const std::string &name, struct stat &st);

/* A FIFO or a socket made again at the destination, with the source's owner, mode and
 * times (a copy that carries every entry); a device is never made (0x0300). 0 / -1. */
int CopySpecialCopy(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int dstType);

/* A device, FIFO or socket is not copied: it is logged and counted, and the count is
 * taken (and cleared) by the copy's closing log line. */
void SpecialPassedOver(const std::string &path);
int SpecialPassedOverTake();

}  // namespace velm::copy

#endif
