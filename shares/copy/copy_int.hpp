// Internal pieces of the copy family.
#ifndef VELM_SHARES_COPY_INT_HPP
#define VELM_SHARES_COPY_INT_HPP

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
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

/* The workers. dstType -1: taken from the destination's parent directory. whole: the copy
 * of a share's data that the source's removal follows, which carries every entry the
 * companion step does not (see CopyDirectoryWhole). */
int CopyDirectoryRecursive(const At &src, const At &dst, const VELMCOPYARGS *pArgs, int srcType,
                           int dstType, int belowShare, bool whole = false);
/* VELMCopyFileCopyDirectory for a copy whose source is removed after it: the entries a
 * copy passes over ("@tmp" and "@eaDir" in another case, "._" files that are no companion
 * of a file beside them) are copied as any other entry, so that the removal takes nothing
 * the copy did not carry; only the companion folder "@eaDir" and the "._" companions of
 * the files copied go with their files. 0 / -1 as VELMCopyFileCopyDirectory. */
int CopyDirectoryWhole(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs);
/* The two above: whole selects the rules of the entries passed over. */
int CopyDirectoryByRules(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs, bool whole);
/* What a directory copy knows of an entry it hands over. */
struct EntryKnown {
    int srcType = -1;             /* the source folder's type; -1: looked up */
    unsigned char entryType = 0;  /* DT_REG or DT_LNK; anything else: looked up */
    bool freshFolder = false;     /* the destination folder was made by this copy, closed to others */
    bool nothingListed = false;   /* the source folder's listing held no "@eaDir" and no "._" file */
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
void RunEACopy(const VELMCOPYARGS &a, const char *szSrc, const char *szDst, int srcType,
               int dstType, int belowShare, const velm::ea::CopyKnown &known = {});

/* The first part of the name of a temporary copy beside the destination. */
constexpr const char *kTempPrefix = ".velmcopy.";
/* Renames the finished temporary of the folder dirFd to name, over an existing one only
 * with replace set. 0, or -1 with errno (EEXIST: a destination appeared meanwhile). */
int PlaceTemporary(int dirFd, const std::string &tmp, const std::string &name, bool replace);

/* The link at name in the folder dirFd, opened itself (never followed): an O_PATH descriptor,
 * with its status in st, or -1 when no link stands there. Its owner and times are given
 * through the descriptor (AT_EMPTY_PATH), never by the name: in a folder others can write the
 * name may lead to a second name of a file elsewhere by then. */
int LinkOpenAt(int dirFd, const std::string &name, struct stat &st);

/* A device, FIFO or socket is not copied: it is logged and counted, and the count is
 * taken (and cleared) by the copy's closing log line. */
void SpecialPassedOver(const std::string &path);
int SpecialPassedOverTake();

}  // namespace velm::copy

#endif
