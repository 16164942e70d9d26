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
 * of them back as it was. What the change does outside those files is recorded act by act
 * before it is done (ActMark): put back, the acts are undone, newest first; made, they are
 * finished (ActSettle). */
class SharePlaces {
public:
    SharePlaces();
    ~SharePlaces() { Abort(); }
    SharePlaces(const SharePlaces &) = delete;
    SharePlaces &operator=(const SharePlaces &) = delete;
    /* False (the error set, logged) when the change could not begin. */
    bool Held() const { return set_ != nullptr; }
    /* 0, the acts finished; -1 when a rewrite failed or the change could not be recorded as
     * made: every file is then back as it was, and so are the acts. */
    int Commit();
    /* Every file back as it was, and the acts undone. */
    void Abort();
    /* Records an act (its kind and fields, see ActUndo) that outlives a cut-off, and its
     * token in the change, just before the act is done. 0 / -1 (then the act is not done). */
    int ActMark(const std::vector<std::string> &act);
    /* Before a share's data leaves src for dst (by a rename on one volume, or a move from
     * dst's "@tmp" copy): ActMark of "rename" or "move". */
    int DataMoveMark(const std::string &src, const std::string &dst, bool rename)
    {
        return ActMark({rename ? "rename" : "move", src, dst});
    }

private:
    void ActsUndo();
    VLIB_CHANGE_SET *set_ = nullptr;
    std::string marks_;  /* the acts recorded in this change, one a line */
};

/* The acts, one record line each (kind, then fields; paths of the shares' folders as the
 * system names them, paths of the key folder as the host does):
 *   rename SRC DST     a folder renamed on its volume; undone: renamed back
 *   move SRC DST       a folder moved through DST's "@tmp"; undone: moved back, or, while
 *                      SRC is whole, the copies at DST and in its "@tmp" removed
 *   staged TMP         a copy staged in a "@tmp"; undone: removed
 *   placed PATH        a staged copy put at PATH while the data stays whole elsewhere (the
 *                      store of a removed encryption); undone: removed from there
 *   aside PATH ASIDE   a folder set aside, kept until the change is made; undone: put back
 *                      (an empty folder at PATH goes first); made: removed
 *   made PATH          a folder (a store) made; undone: removed
 *   mounted NAME PATH  a store mounted at PATH; undone: unmounted
 *   locked NAME PATH   an unlocked share locked; undone by another process: unmounted and
 *                      recorded as locked (the process that locked it records so itself)
 *   keys DIR NAME...   copies of the key files of the names kept in DIR; undone: the names'
 *                      key files replaced by them; made: removed
 *   keys-aside DIR     key files moved into DIR; undone: moved back; made: removed
 *   retire NAME STORE  the store and the key files of the name, kept until the change is
 *                      made; made: removed
 * ActUndo: 0 / -1; recovering: another process than the change's. */
bool ActKnown(const std::vector<std::string> &act);
int ActUndo(const std::vector<std::string> &act, bool recovering);
void ActSettle(const std::vector<std::string> &act);
/* Copies of the key files (and backups) of the names, on the disk in a fresh work folder of
 * the key folder (host path into dir): for an act "keys". False with the error set. */
bool KeysKeep(const std::vector<std::string> &names, std::string &dir);

/* A share change cut off earlier (its journal still there) is put back, and the share
 * database read from smb.conf again, before anything of the shares is read: 0 / -1. */
int ShareCutOffCheck();
/* VELMShareMove2Tmp, before calling before(the path aside) just before the folder moves:
 * false there moves nothing (-1). */
int ShareMoveAside(const char *szPath, char *szBuf, int cbBuf, const std::function<bool(const std::string &)> &before);
/* The record of the acts goes, once the change is made or put back with them. */
void ShareDataMoveEnd();

/* Status bits of a share set (on) or cleared. With szPath, a lock or an unlock of the store
 * at that path: its lock bit is saved only while the stored share is still encrypted there
 * and still in the state the act began from (0x1400, 0x0400 otherwise), with the key length
 * it was mounted with (lenEncKey, when not 0). */
struct ShareBits {
    unsigned bits;
    bool on;
    const char *szPath = nullptr;
    int lenEncKey = 0;
};
/* Sets or clears status bits of the stored share szName as a share change: the record is
 * read again under the share locks, after the plugins, and only those bits change in it,
 * so that a change another caller made meanwhile stays. 0 / -1. */
int ShareStatusBitsSet(const char *szName, unsigned bits, bool on);
/* The lock state an encrypted share's lock or unlock left in acted (its lock bit and key
 * length) saved into the stored share szName as ShareStatusBitsSet saves bits, guarded as
 * ShareBits says. 0 / -1. */
int ShareLockStateSave(const char *szName, const VELMSHARE &acted);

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
