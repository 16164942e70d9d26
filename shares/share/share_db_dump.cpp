/*
 * Regenerates smb.conf from the share database. DumpText walks the records with the cursor and
 * builds the whole file in memory, reserved sections from their stored lines and shares from their
 * unpacked records. Only when that has succeeded does WriteConf replace the file and stamp the
 * database with the new file's state. A failure at any step clears the database's sync time, so
 * that the next check takes smb.conf as the source and rebuilds from it.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "share_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/szlist.h"

namespace {

/* "%s%s" of a list line: the list and a comma, or nothing for an empty list. */
std::string ListLine(const char *szKey, const char *szList)
{
    std::string list = szList && *szList ? velm::ShareListToConf(szList) : "";
    // The list stands between two "nobody" entries and is never blank: an empty read list gives
    // "read list=nobody,nobody".
    return std::string("\t") + szKey + "=nobody," + list + (list.empty() ? "" : ",") + "nobody\n";
}

const char *YesNo(bool b)
{
    return b ? "yes" : "no";
}

/* A reserved section: its name as written and its lines. 0 / -1. */
int ReservedSectionDump(std::string &out, const void *pValue, size_t cbValue)
{
    PVLIB_SZLIST pList = VLIBCListDBUnpack(pValue, (int)cbValue);
    // Item 0 is the section's name, as the build pushes it first, so a list without items has no
    // header to write.
    if (!pList || pList->nItem < 1) {
        VLIBCSzListFree(pList);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    out += std::string("[") + VLIBCSzListGet(pList, 0) + "]\n";
    for (int i = 1; i < pList->nItem; i++)
        out += std::string("\t") + VLIBCSzListGet(pList, i) + "\n";
    VLIBCSzListFree(pList);
    return 0;
}

/* The valid users: the read-only and read/write lists, each name once. */
int ValidUsers(const VELMSHARE &s, std::string &out)
{
    // Read-only "alice" and read/write "bob,alice" join to "alice,bob,alice", from which the
    // second alice must go.
    std::string joined = s.szROList;
    if (*s.szRWList)
        joined += (joined.empty() ? "" : ",") + std::string(s.szRWList);
    if (!joined.empty() && RemoveSameUsers(joined.data()) < 0) {
        VLOG_ERR("RemoveSameUsers() failed! velmerr=0x%04X, szUserList=[%s]", VLIBCErrGet(),
                 joined.c_str());
        return -1;
    }
    // RemoveSameUsers edits the buffer in place, so the result is read up to its NUL and not by
    // the old size of the string.
    out = joined.c_str();
    return 0;
}

// Appends one share's section to the text. pShare belongs to the caller, which passes the same
// pointer for each record and frees it after the last. The checks that can fail all come before
// the first append, so a refused share leaves no half section in the text.
int GeneralSectionDump(std::string &out, const void *pValue, size_t cbValue, PVELMSHARE &pShare)
{
    if (VELMShareDBUnPack(pValue, cbValue, &pShare) != 0) {
        VLOG_ERR("VELMShareDBUnPack() failed!! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    const VELMSHARE &s = *pShare;
    /* Nothing stored may add a line, a parameter or a section to the file. */
    if (!velm::ShareRecordIsStorable(s))
        return -1;
    std::string valid;
    if (ValidUsers(s, valid) != 0)
        return -1;
    char guest[32], write[32];
    // The one fType value is split into the two words written below as "guest ok" and "writeable".
    if (ShareFTypeSetToConf(s.fType, guest, write, sizeof(guest), sizeof(write)) != 0) {
        VLOG_ERR("ShareFTypeSetToConf() failed! velmerror=0x%04X, session[%s], fType=%d",
                 VLIBCErrGet(), s.szName, s.fType);
        return -1;
    }
    out += std::string("[") + s.szName + "]\n";
    // A forbidden share keeps its real deny list under "forbidden", while "invalid users" shuts
    // out the whole users group. Both are written so that the list is still there when the share
    // is no longer forbidden.
    if (s.status & VELM_SHARE_STATUS_FORBIDDEN) {
        out += ListLine("forbidden", s.szDenyList);
        out += "\tinvalid users=nobody,@users,nobody\n";
    } else {
        out += ListLine("invalid users", s.szDenyList);
    }
    out += ListLine("valid users", valid.c_str());
    out += "\tcomment=" + velm::ShareCommentToConf(s.szComment) + "\n";
    out += std::string("\tpath=") + s.szPath + "\n";
    out += std::string("\tguest ok=") + guest + "\n";
    const unsigned enc = s.status & VELM_SHARE_ENC_MASK;
    // A locked share is always written as not browseable, so its own browseable setting is carried
    // by the encryption value instead: "show" for yes, "no" for no.
    if (enc == VELM_SHARE_ENC_LOCKED) {
        out += "\tbrowseable=no\n";
        out += std::string("\tencryption=") + (s.browseable ? "show" : "no") + "\n";
    } else if (enc == VELM_SHARE_ENC_MOUNTED) {
        // Here browseable is written as it is, and the encryption value repeats it: "yes" when
        // browseable, "hide" when not.
        out += std::string("\tbrowseable=") + YesNo(s.browseable) + "\n";
        out += std::string("\tencryption=") + (s.browseable ? "yes" : "hide") + "\n";
    } else {
        out += std::string("\tbrowseable=") + YesNo(s.browseable) + "\n";
    }
    if (enc & VELM_SHARE_STATUS_ENCRYPTED) {
        if (s.status & VELM_SHARE_STATUS_AUTODECRYPT)
            out += "\tautodecrypt=yes\n";
        // Any length other than 16 is written as 32.
        out += s.lenEncKey == 16 ? "\tlenEncKey=16\n" : "\tlenEncKey=32\n";
    }
    for (const auto &b : velm::kShareStatusKeys)
        out += std::string("\t") + b.key + "=" + YesNo(s.status & b.bit) + "\n";
    for (const auto &f : velm::kShareFtpKeys)
        out += std::string("\t") + f.key + "=" + YesNo(s.ftpFlags & (int)f.bit) + "\n";
    out += ListLine("read list", s.szROList);
    out += ListLine("write list", s.szRWList);
    out += std::string("\twriteable=") + write + "\n";
    return 0;
}

/* The whole new file, in the database's key order. 0 / -1. */
int DumpText(PVELMSHAREDB pDb, std::string &out)
{
    VLIBCBdbCursorSetType(pDb->pDb, VLIB_BDB_CURSOR_FIRST);
    void *pKey = nullptr, *pValue = nullptr;
    size_t cbKey = 0, cbValue = 0;
    PVELMSHARE pShare = nullptr;
    int ret = 0;
    // ret is 0 while records are left, 1 at the regular end of the database and -1 on failure; the
    // last line turns 1 into success.
    while (ret == 0) {
        if (VLIBCBdbCursorGet(pDb->pDb, 0, &pKey, &cbKey, &pValue, &cbValue) != 0) {
            ret = VLIBCErrGet() == VLIB_ERR_BDB_END ? 1 : -1;
            break;
        }
        // Set before the record is looked at, so that the continue branches below also move on and
        // cannot read the same record forever.
        VLIBCBdbCursorSetType(pDb->pDb, VLIB_BDB_CURSOR_NEXT);
        const std::string key = velm::StoredText(pKey, cbKey);
        if (key.empty()) {
            VLOG(LOG_WARNING, "VLIBCBdbCursorGet() get a NULL key!");
            continue;
        }
        // Such a key marks a name held by two sections. Writing the file from the database would
        // lose one of them, so the dump fails before smb.conf is touched.
        if (key.rfind(velm::kShareKeyTwicePrefix, 0) == 0) {
            VLOG_ERR("two sections of smb.conf are share %s here: smb.conf is kept as it is",
                     key.c_str() + strlen(velm::kShareKeyTwicePrefix));
            VLIB_ERR(VELM_ERR_SHARE_EXISTS);
            ret = -1;
        } else if (key[0] == '#') {
            // Of the keys that start with "#", only those whose remainder is a reserved section
            // name are written; the others are not sections of the file.
            if (!velm::ShareNameIsReserved(key.c_str() + 1))
                continue;
            if (ReservedSectionDump(out, pValue, cbValue) != 0) {
                VLOG_ERR("ReservedSectionDump() failed! key=%s, velmerr=0x%04X", key.c_str(),
                         VLIBCErrGet());
                ret = -1;
            }
        } else if (GeneralSectionDump(out, pValue, cbValue, pShare) != 0) {
            VLOG_ERR("GeneralSectionDump() failed!! key=%s, velmerr=0x%04X", key.c_str(),
                     VLIBCErrGet());
            ret = -1;
        }
    }
    VLIBCBdbFree(pKey);
    VLIBCBdbFree(pValue);
    VELMShareFree(pShare);
    return ret == 1 ? 0 : -1;
}

// Replaces smb.conf with the text, then records the new file's state in the database.
int WriteConf(PVELMSHAREDB pDb, const std::string &text)
{
    const std::string conf = velm::SmbConfPath();
    struct stat old;
    const bool hasOld = stat(conf.c_str(), &old) == 0;
    vlib::TempRewrite rw(conf.c_str());
    if (rw.Open(hasOld ? &old : nullptr) != 0)
        return -1;
    // The flush brings out write errors still held back by buffering, such as a full disk, before
    // Commit puts the new file in place.
    if (!vlib::WriteAll(rw.Out(), text) || fflush(rw.Out()) != 0) {
        VLOG_ERR("fflush failed!! errno=%d/%m", errno);
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (rw.Commit() != 0)
        return -1;
    // The stamp must describe the file just committed, so it is read again here. With the state of
    // the old file, the next check would find the database stale.
    struct stat st;
    if (stat(conf.c_str(), &st) != 0) {
        VLOG_ERR("stat() [%s] failed, errno=%d/%m", conf.c_str(), errno);
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    if (velm::ShareDBConfStamp(pDb->pDb, st) != 0) {
        VLOG_ERR("VLIBCBdbConfSyncTimeSet() failed!! velmerr=0x%04X", VLIBCErrGet());
        VLOG_ERR("ShareDbConfSyncTimeSet() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMShareDBDump(PVELMSHAREDB pDb)
{
    if (!pDb || !pDb->pDb) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int ret = velm::NoThrow([&] {
        std::string text;
        if (DumpText(pDb, text) != 0)
            return -1;
        return WriteConf(pDb, text);
    });
    // Without a sync time the database no longer counts as current, so VELMShareDBCheckAndRebuild
    // will build it anew from smb.conf.
    if (ret != 0)
        velm::ShareDBSyncTimeClear(pDb->pDb);
    return ret;
}
