/*
 * Turns one section of settings into a share record. ShareFromConf opens the group and user
 * caches, resolves the three user lists through them, works out access, visibility, encryption and
 * flags in a temporary VELMSHARE, and lets VELMShareAlloc check and copy that. The caches stay in
 * the ShareLists, so a caller that passes the same one for several shares opens them once, while
 * ShareAllocFromConf opens and closes them for a single share.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "share_int.hpp"
#include "velm/group.h"
#include "velm/user.h"
#include "vlib/log.h"

namespace {

/* The caches of the lists, opened on first use. False when one cannot be (logged), none
 * then kept. */
bool CachesOpen(velm::ShareLists &lists)
{
    // Both caches are open or neither is, since a failure below closes the group cache again.
    if (lists.pGroup && lists.pUser)
        return true;
    lists.pGroup = VELMGroupDBOpen();
    lists.pUser = lists.pGroup ? VELMUserDBOpen() : nullptr;
    if (lists.pUser)
        return true;
    /* The caches' own code, unless it could read as a fault of the section. */
    const int code = VLIBCErrGet();
    VLOG_ERR("cannot open the %s cache, velmerr=0x%04X", lists.pGroup ? "user" : "group", code);
    if (code == 0 || velm::ShareSectionFault(code))
        VLIB_ERR(VLIB_ERR_OPEN);
    VELMGroupDBClose(lists.pGroup);
    lists.pGroup = nullptr;
    return false;
}

const char *Value(const VLIB_SZHASH *pSection, const char *szKey)
{
    return VLIBCSzHashGetValue(pSection, szKey);
}

/* A boolean setting as the file server reads it: "yes" / "no", or the raw text when it
 * is no boolean (NULL when absent). */
const char *BoolText(const char *szValue, bool invert = false)
{
    int b = velm::ShareBoolParse(szValue);
    if (b < 0)
        return szValue;
    // With invert, "read only" set to "yes" parses as 1 and gives "no". Text that is no boolean
    // has already gone back as it stands, not inverted.
    return (b == 1) != invert ? "yes" : "no";
}

bool IsTrue(const VLIB_SZHASH *pSection, const char *szKey)
{
    return velm::ShareBoolParse(Value(pSection, szKey)) == 1;
}

/* "writeable", its synonym "writable", or "read only" inverted. */
const char *WriteableText(const VLIB_SZHASH *pSection)
{
    // The first key present decides, even when its value is no boolean; the later ones are then
    // not read.
    if (const char *sz = Value(pSection, "writeable"))
        return BoolText(sz);
    if (const char *sz = Value(pSection, "writable"))
        return BoolText(sz);
    if (const char *sz = Value(pSection, "read only"))
        return BoolText(sz, true);
    return nullptr;
}

const char *BrowseableText(const VLIB_SZHASH *pSection)
{
    if (const char *sz = Value(pSection, "browseable"))
        return BoolText(sz);
    return BoolText(Value(pSection, "browsable"));
}

/* The list with its names as stored, or, when the resolution fails, its raw text: a
 * failed look-up must not drop a denial or a grant. */
std::string ResolvedList(const char *szText, int idx, velm::ShareLists &dbs)
{
    const std::string list = velm::ShareListFromConf(szText);
    const char *szList = list.c_str();
    if (!*szList)
        return std::string();
    char *pBuf = nullptr;
    size_t cb = 0;
    std::string out;
    if (velm::UserGetValidUserListText(szList, &pBuf, &cb, dbs.pGroup, dbs.pUser, dbs.domain) == 0) {
        out = pBuf ? pBuf : "";
    } else {
        VLOG(LOG_NOTICE, "VELMUserGetValidUserList2 error. sz[%d]=[%s]", idx, szList);
        out = szList;
    }
    free(pBuf);
    return out;
}

int AccessType(const std::string lists[3], const VLIB_SZHASH *pSection)
{
    // The types stand in the order of the lists: deny, read-write, read-only. The first list with
    // "@users" decides, so a denial beats a grant: "@users" in both the deny and the write list
    // gives VELM_SHARE_NOACC. The guest and write settings count only when no list has it.
    static const int types[3] = {VELM_SHARE_NOACC, VELM_SHARE_RW, VELM_SHARE_RO};
    for (int i = 0; i < 3; i++)
        if (velm::ShareListHasItem(lists[i].c_str(), "@users"))
            return types[i];
    const char *guest = BoolText(Value(pSection, "guest ok"));
    const char *write = WriteableText(pSection);
    /* What is not given is the file server's default: no guests, read only. */
    int type = ShareFTypeGetFromConf(guest ? guest : "no", write ? write : "no");
    if (type < 0) {
        VLOG_ERR("errno=%d unknown error!! guest ok = %s, writeable = %s", errno,
                 guest ? guest : "NULL", write ? write : "NULL");
        /* Never more than the file grants: guests read only where it lets guests in. */
        return guest && strcmp(guest, "yes") == 0 ? VELM_SHARE_RO : VELM_SHARE_NOACC;
    }
    return type;
}

void EncryptionState(const VLIB_SZHASH *pSection, VELMSHARE &share)
{
    // The status and browseable must be set before this call: the service bit is tested here, and
    // the encryption value replaces browseable.
    share.lenEncKey = 32;
    if (share.status & VELM_SHARE_STATUS_SERVICE)
        return;
    const char *enc = Value(pSection, "encryption");
    if (!enc)
        return;
    // One value holds two facts: "yes" and "hide" mean mounted, "show" and "no" locked, while
    // "yes" and "show" are the visible ones. Another text leaves both facts as they were, though
    // "autodecrypt" and the key length are still read.
    if (strcmp(enc, "yes") == 0) {
        share.status |= VELM_SHARE_ENC_MOUNTED;
        share.browseable = 1;
    } else if (strcmp(enc, "hide") == 0) {
        share.status |= VELM_SHARE_ENC_MOUNTED;
        share.browseable = 0;
    } else if (strcmp(enc, "show") == 0) {
        share.status |= VELM_SHARE_ENC_LOCKED;
        share.browseable = 1;
    } else if (strcmp(enc, "no") == 0) {
        share.status |= VELM_SHARE_ENC_LOCKED;
        share.browseable = 0;
    }
    if (IsTrue(pSection, "autodecrypt"))
        share.status |= VELM_SHARE_STATUS_AUTODECRYPT;
    const char *len = Value(pSection, "lenEncKey");
    // Only the exact text "16" changes the length; "24" or no value leaves 32.
    if (len && strcmp(len, "16") == 0)
        share.lenEncKey = 16;
}

}  // namespace

velm::ShareLists::~ShareLists()
{
    VELMGroupDBClose(pGroup);
    VELMUserDBClose(pUser);
}

PVELMSHARE velm::ShareFromConf(const char *szName, const VLIB_SZHASH *pSection, ShareLists &dbs)
{
    if (!szName || !pSection || pSection->nItems == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    return velm::NoThrowOr<PVELMSHARE>(nullptr, [&]() -> PVELMSHARE {
        if (!CachesOpen(dbs))
            return nullptr;
        // The key "invalid users" is read only when "forbidden" is absent; the two are not merged.
        const char *deny = Value(pSection, "forbidden");
        if (!deny)
            deny = Value(pSection, "invalid users");
        // AccessType relies on this order. The array must also outlive the VELMShareAlloc call, as
        // the temporary record points into its strings.
        const std::string lists[3] = {ResolvedList(deny, 0, dbs),
                                      ResolvedList(Value(pSection, "write list"), 1, dbs),
                                      ResolvedList(Value(pSection, "read list"), 2, dbs)};
        VELMSHARE share = {};
        share.szName = const_cast<char *>(szName);
        share.szComment = const_cast<char *>(Value(pSection, "comment"));
        share.szPath = const_cast<char *>(Value(pSection, "path"));
        share.szDenyList = const_cast<char *>(lists[0].c_str());
        share.szRWList = const_cast<char *>(lists[1].c_str());
        share.szROList = const_cast<char *>(lists[2].c_str());
        share.fType = AccessType(lists, pSection);
        const char *browse = BrowseableText(pSection);
        // Only a clear "no" hides the share; an absent value or one that is no boolean leaves it
        // visible.
        share.browseable = !browse || strcmp(browse, "no") != 0;
        share.status = VELMShareNameAttrGet(szName);
        EncryptionState(pSection, share);
        // These bits are added to those from the name and the encryption state; a key that is
        // false clears nothing.
        for (const auto &b : velm::kShareStatusKeys)
            if (IsTrue(pSection, b.key))
                share.status |= b.bit;
        for (const auto &f : velm::kShareFtpKeys)
            if (IsTrue(pSection, f.key))
                share.ftpFlags |= (int)f.bit;
        // The strings are copied into the record's own block, so the borrowed pointers need to
        // last only until here. A missing path, or one that does not start with '/', gives null.
        return VELMShareAlloc(&share);
    });
}

PVELMSHARE ShareAllocFromConf(const char *szName, const VLIB_SZHASH *pSection)
{
    velm::ShareLists lists;
    return velm::ShareFromConf(szName, pSection, lists);
}
