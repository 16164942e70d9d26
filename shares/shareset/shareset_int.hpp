// Pieces shared by the share writer, the share delete and the moves of a share's data.
#ifndef VELM_SHARES_SHARESET_INT_HPP
#define VELM_SHARES_SHARESET_INT_HPP

#include <functional>
#include <string>
#include <vector>

#include "encrypt/enc_int.hpp"
#include "share/share_int.hpp"
#include "velm/copy.h"
#include "velm/share_set.h"
#include "vlib/changeset.h"
#include "vlib/error.h"

namespace velm::shareset {

constexpr const char *kRm = "/bin/rm";
constexpr const char *kMv = "/bin/mv";
constexpr const char *kAclTool = "/usr/velm/bin/velmacltool";
constexpr const char *kSsEvent = "/usr/velm/bin/ssevent";
/* Longest path of a share folder, a moved-aside copy or a store. */
constexpr size_t kPathMax = velm::kSharePathMax;
/* The mode of a volume's "@tmp": others may write in it, but never rename or remove what
 * root stages or moves aside there. */
constexpr mode_t kTmpMode = 01777;

/* Keeps the error record across clean-up steps and puts it back when it goes. */
using ErrKeep = velm::enc::ErrKeep;

/* The files that name shares (smb.conf, the NFS tables, the settings file, the share map)
 * change as one: a change set under all their locks takes every rewrite of them until it
 * commits, and a failure, or a cut-off put back by the next share change, puts every one
 * of them back as it was. */
class SharePlaces {
public:
    SharePlaces();
    ~SharePlaces() { Abort(); }
    SharePlaces(const SharePlaces &) = delete;
    SharePlaces &operator=(const SharePlaces &) = delete;
    /* False (the error set, logged) when the change could not begin. */
    bool Held() const { return set_ != nullptr; }
    /* 0; -1 when a rewrite failed or the change could not be recorded as made: every file
     * is then back as it was. */
    int Commit();
    void Abort();
    /* Before a share's data leaves src for dst (by a rename on one volume, or a move from
     * dst's "@tmp" copy): a record that outlives a cut-off, and its token in the change, so
     * that the next share change moves the data back when the change was put back (the
     * last recorded first). 0 / -1. */
    int DataMoveMark(const std::string &src, const std::string &dst, bool rename);

private:
    VLIB_CHANGE_SET *set_ = nullptr;
    std::string marks_;  /* the moves recorded in this change, one a line */
};

/* A share change cut off earlier (its journal still there) is put back, and the share
 * database read from smb.conf again, before anything of the shares is read: 0 / -1. */
int ShareCutOffCheck();
/* VELMShareMove2Tmp, before calling before(the path aside) just before the folder moves:
 * false there moves nothing (-1). */
int ShareMoveAside(const char *szPath, char *szBuf, int cbBuf, const std::function<bool(const std::string &)> &before);
/* The record of DataMoveMark goes, once the change is made or put back with its data. */
void ShareDataMoveEnd();

/* Holds a record and frees it. */
struct RecordHolder {
    PVELMSHARE p = nullptr;
    ~RecordHolder() { VELMShareFree(p); }
};

/* What a share path must be: a clean volume path (velm::VolumePathIsClean) on a volume
 * found by VELMVolumePathParse, no symbolic link among its components, and strictly
 * below its volume's root (or, with wholeExternal, equal to the root of a USB or eSATA
 * volume, which is shared as a whole). The root into *pRoot. False with 0x0D00 (or
 * 0xC300 a path longer than kPathMax). */
bool PathIsCanonical(const char *szPath, bool wholeExternal, std::string *pRoot = nullptr);
/* The path has a mount point at or below it; an unreadable mount table counts as one. */
bool HasMountAtOrBelow(const char *szPath);
/* Runs an outside program at its rooted path with the arguments; its exit status, or -1
 * with 0x2A00 when it could not be run. */
int Run(const char *szAbs, const std::vector<std::string> &args);
/* The folder exists (a real folder, links not followed). */
bool IsFolder(const std::string &path);
/* The "@tmp" copy path of a destination: its volume root, "/@tmp/" and its last
 * component. False with the error set. */
bool TmpPathOf(const char *szDst, std::string &out);
/* The "@tmp" folder of a volume made (kept when there) with kTmpMode, and the staging
 * folder staged below it made anew, empty and root's alone, for a copy of a share's data:
 * whatever stood at its name is removed first. False with the error set (logged). */
bool StagingMake(const std::string &tmpDir, const std::string &staged);
/* The copy options of a share's data moved to another volume: the caller's (or none) with
 * blMove 0 and the owners kept, with blCopyAcl set when acl. */
VELMCOPYARGS ShareCopyArgs(const VELMCOPYARGS *pArgs, bool acl);
/* Renames a folder and its attribute companions, both ends reached through their folders
 * walked with no link at any component; errno kept for the caller. 0 / -1. */
int FolderRename(const std::string &from, const std::string &to);
/* A share's folder (a host path) below the volume root may lie in another share's folder,
 * which others can write: these act on it through its folder walked from "/" with no link
 * at any component, and on it without following a link. 0, or -1 with errno. */
int FolderMake(const std::string &host, mode_t mode);
using velm::enc::PathRename;
int EntryUnlink(const std::string &host);
int FolderChmod(const std::string &host, mode_t mode);
using velm::enc::FolderRmdir;
/* A share's data goes (removed, moved, encrypted) only when no other share's folder lies
 * inside its folder (by whole components, the same folder included): that other share's
 * data would go with it while it is still listed there. False (0x1300, logged) then, or
 * when the shares cannot be read. */
bool HoldsNoOtherShare(PVELMSHAREDB pDb, const VELMSHARE &share);
/* A move puts its data at dst only over nothing or an empty folder: anything else holds
 * data, which stays (false with 0x3900, logged). */
bool DestinationReplaceable(const std::string &dst);
/* Removes the empty folder a move set aside (and its attribute companions); one that was
 * filled meanwhile stays (logged). */
void AsideDrop(const std::string &aside);
/* The file system of the (appliance) path made durable before an old copy goes: false with
 * the error set, logged. */
bool DataSynced(const std::string &path);
/* /bin/rm with the options on the folder, given it as "<its folder's descriptor>/<name>":
 * its exit status, or -1 (0x2A00 when it could not be run, the walk's error otherwise). */
int RmAt(const char *szOptions, const std::string &host);
/* The folder access list tool with the operation on the folders, given them through their
 * descriptors: its exit status, or -1. */
int AclToolAt(const char *szOp, const std::vector<std::string> &hosts);
/* Reads a key of /etc/velminfo.conf: 1 found, 0 absent, -1. */
int InfoKeyGet(const char *szKey, char *szBuf, int cbBuf);
/* Copies text into a caller buffer; false with 0xC300 when it does not fit (never cut). */
bool CopyFits(char *szBuf, size_t cbBuf, const std::string &text);

/* Sets the status bits on every share of the list whose bits are not all set yet, as one
 * change of the files that name shares (smb.conf written once), the share plugins told of
 * each share's change as its own save tells them. A share its own save would refuse (its
 * volume cannot be written, say) is left as it is and the result is -1 with its error; a
 * record that cannot be read, or files that cannot be written, change nothing. 0 / -1. */
int ShareStatusSetAll(const VLIB_SZLIST *pNames, unsigned bits);

}  // namespace velm::shareset

#endif
