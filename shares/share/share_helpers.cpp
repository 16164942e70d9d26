// Helpers of the share family.
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "conf_support_cached.hpp"
#include "share_int.hpp"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace velm {

// VELMShareDBSet stores a record under this key with the NUL counted, while marks and meta keys
// are stored without one; the length given to the database is part of the key.
bool ShareKey(const char *szName, std::string &key)
{
    return UpperName(szName, kShareKeyMax, key);
}

bool ShareValueIsSafe(const char *szValue, bool quoted)
{
    if (!szValue)
        return true;
    size_t len = strlen(szValue);
    if (strpbrk(szValue, "\r\n"))
        return false;
    // Between quotes the closing quote follows the backslash, so the backslash no longer ends the
    // line. The length test keeps an empty value from being read before its start.
    return quoted || len == 0 || szValue[len - 1] != '\\';
}

namespace {

/* White space as the file server reads it, and as this library trims a value. */
bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Narrower than IsWhite: this library does not trim form feeds and vertical tabs, so they alone
// call for no quotes.
bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Written as it stands, this library would read the comment otherwise: white space at its
 * ends trimmed, a pair of double quotes around it dropped, the next line joined. */
bool CommentNeedsQuotes(std::string_view c)
{
    // The size test keeps a lone double quote, which is first and last character at once, from
    // passing as a pair.
    return !c.empty() && (IsTrimmed(c.front()) || IsTrimmed(c.back()) || c.back() == '\\' ||
                          (c.size() >= 2 && c.front() == '"' && c.back() == '"'));
}

}  // namespace

// A comment that needs quotes fails at once, since the file server would show them as text. "a  b"
// with two blanks also fails, as the server folds the run, although ShareCommentToConf writes it
// without quotes.
bool ShareCommentIsHeld(const char *szComment)
{
    std::string_view c = szComment ? szComment : "";
    if (CommentNeedsQuotes(c) || (!c.empty() && (IsWhite(c.front()) || IsWhite(c.back()))))
        return false;
    for (size_t i = 1; i < c.size(); i++)
        if (IsWhite(c[i - 1]) && IsWhite(c[i]))
            return false;
    // A single line feed between two words passes the tests above, so it is looked for on its own.
    return c.find('\n') == std::string_view::npos;
}

std::string ShareCommentToConf(const char *szComment)
{
    const char *c = szComment ? szComment : "";
    // Quotes inside are not escaped: a comment "a" that has its own quotes is written as ""a"" and
    // loses just the outer pair when this library reads it.
    return CommentNeedsQuotes(c) ? std::string("\"") + c + "\"" : std::string(c);
}

bool ShareNameIsReserved(const char *szName)
{
    return szName && (strcasecmp(szName, "global") == 0 || strcasecmp(szName, "home") == 0 ||
                      strcasecmp(szName, "printers") == 0);
}

namespace {

/* Each entry of a comma list. */
template <typename Fn>
void ForEachEntry(std::string_view list, Fn fn)
{
    // The callback runs at least once: an empty list gives one empty entry, and "a,,b" gives "a",
    // "" and "b". For the last entry comma is npos, and substr then takes all that is left.
    while (true) {
        size_t comma = list.find(',');
        fn(list.substr(0, comma));
        if (comma == std::string_view::npos)
            return;
        list.remove_prefix(comma + 1);
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* The file server drops double quotes from a list, expands '%' macros in its names and
 * folds a run of blanks into one; an entry with a blank at an end, quoted as it must be,
 * names an account with that blank, which none has ("ann, bob" would name " bob"). An
 * entry holding any of these cannot be written to name what it names. */
bool ListEntriesWritable(const char *szList)
{
    // Once false, ok stays false; the walk goes on, but no later entry can turn it back. Empty
    // entries pass.
    bool ok = true;
    ForEachEntry(szList ? szList : "", [&](std::string_view e) {
        ok = ok && e.find_first_of("\"%") == std::string_view::npos &&
             (e.empty() || (!IsBlank(e.front()) && !IsBlank(e.back())));
        for (size_t i = 1; ok && i < e.size(); i++)
            ok = !(IsBlank(e[i - 1]) && IsBlank(e[i]));
    });
    return ok;
}

// Returns false so that a check can log, set the error record and fail in one statement.
bool Refused(const VELMSHARE &share, const char *szWhy)
{
    VLOG_ERR("share [%s] %s, refused.", share.szName ? share.szName : "", szWhy);
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return false;
}

}  // namespace

bool ShareRecordIsStorable(const VELMSHARE &share)
{
    /* The comment is the one value written between double quotes. */
    const char *values[] = {share.szComment, share.szPath, share.szDenyList, share.szRWList,
                            share.szROList};
    // The pointers are compared, not the texts, to tell the comment from the other values. A null
    // or empty value that shares the comment's pointer passes either way.
    for (const char *sz : values)
        if (!ShareValueIsSafe(sz, sz == share.szComment))
            return Refused(share, "has a value with a line end or ending in a backslash");
    if (ShareNameIsReserved(share.szName)) {
        VLOG_ERR("share name [%s] is a reserved section, refused.", share.szName);
        VLIB_ERR(VELM_ERR_SHARE_NAME);
        return false;
    }
    return true;
}

bool ShareRecordIsWritable(const VELMSHARE &share)
{
    // The failed check has already logged and set the error record, which may be the code for a
    // bad name, so it is left alone.
    if (!ShareRecordIsStorable(share))
        return false;
    if (!SharePathLineOk(share.szPath))
        return Refused(share, "has a path that is no clean volume path, or holds '%', '\"' or a run of blanks");
    for (const char *sz : {share.szDenyList, share.szRWList, share.szROList})
        if (!ListEntriesWritable(sz))
            return Refused(share, "has a list entry holding a double quote, '%' or blanks read otherwise");
    /* The file server folds a run of blanks in a section name: "a  b" would be the same
     * section as "a b", and the two shares' settings one. */
    if (share.szName && strstr(share.szName, "  ")) {
        VLOG_ERR("share name [%s] holds a run of blanks, refused.", share.szName);
        VLIB_ERR(VELM_ERR_SHARE_NAME);
        return false;
    }
    return true;
}

// "ann,group one,bob" becomes ann,"group one",bob, which ShareListFromConf turns back. A double
// quote inside an entry is not escaped; ShareRecordIsWritable refuses such entries.
std::string ShareListToConf(const char *szList)
{
    std::string out;
    bool first = true;
    ForEachEntry(szList ? szList : "", [&](std::string_view e) {
        out += first ? "" : ",";
        first = false;
        /* Blanks, tabs and ';' separate names as much as ','. */
        if (e.find_first_of(" \t;") != std::string_view::npos)
            out += "\"" + std::string(e) + "\"";
        else
            out += e;
    });
    return out;
}

// Reads character by character. From the line ann  lee , "bob " the doubled blank folds to one,
// the blanks around the comma go, and the quoted blank stays: the result is "ann lee,bob " with
// its last blank.
std::string ShareListFromConf(const char *szText)
{
    /* As the file server reads the line: a run of blanks folded into its first, blanks
     * outside quotes at an entry's ends no part of it. */
    struct Entry {
        std::string text;
        size_t end = 0; /* the text without the unquoted blanks at its end */
    };
    std::vector<Entry> entries(1);
    bool quoted = false;
    char prev = '\0';
    for (const char *p = szText ? szText : ""; *p; prev = *p++) {
        // Fetched anew for each character, because emplace_back may move the entries.
        Entry &e = entries.back();
        // Tested before the quotes, so a run inside quotes folds too. prev is the raw character
        // before this one, so a quote between two blanks breaks the run.
        if (IsBlank(*p) && IsBlank(prev))
            continue;
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == ',' && !quoted) {
            entries.emplace_back();
        } else if (quoted || !IsBlank(*p)) {
            e.text += *p;
            e.end = e.text.size();
        } else if (!e.text.empty()) {
            // Kept for now without moving end: if more text follows, the blank belongs to the
            // name, otherwise the substr below cuts it off.
            e.text += *p;
        }
    }
    std::string out;
    bool first = true;
    for (const Entry &e : entries) {
        const std::string text = e.text.substr(0, e.end);
        // A comma gets into the text just from inside quotes. In the record's comma list it would
        // split one name into two.
        if (text.find(',') != std::string::npos) {
            VLOG(LOG_NOTICE, "list entry [%s] holds a comma: no account has one, dropped", text.c_str());
            continue;
        }
        out += (first ? "" : ",") + text;
        first = false;
    }
    return out;
}

const char *ShareSectionFault(int code)
{
    static const struct {
        int code;
        const char *why;
    } faults[] = {{VLIB_ERR_BAD_PARAM, "a value breaks its line, or no path"},
                  {VELM_ERR_SHARE_NAME, "no share name"},
                  {VELM_ERR_SHARE_EXISTS, "the name repeats an earlier share's"},
                  {VELM_ERR_NAME_TOO_LONG, "the name is too long"},
                  {VLIB_ERR_UNICODE, "the name is no UTF-8 text"},
                  {VELM_ERR_NO_COMPONENT, "the path is not absolute"}};
    for (const auto &f : faults)
        if (f.code == code)
            return f.why;
    return nullptr;
}

// Compare the result with 0 or 1: the -1 for a null or unknown text would count as true in a plain
// condition.
int ShareBoolParse(const char *szValue)
{
    if (!szValue)
        return -1;
    for (const char *yes : {"yes", "true", "1"})
        if (strcasecmp(szValue, yes) == 0)
            return 1;
    for (const char *no : {"no", "false", "0"})
        if (strcasecmp(szValue, no) == 0)
            return 0;
    return -1;
}

// Nothing is trimmed, so "bob" is not found in "ann, bob". An empty list holds one empty item,
// while a null list holds none.
bool ShareListHasItem(const char *szList, std::string_view item)
{
    if (!szList)
        return false;
    std::string_view rest(szList);
    while (true) {
        size_t comma = rest.find(',');
        if (rest.substr(0, comma) == item)
            return true;
        if (comma == std::string_view::npos)
            return false;
        rest.remove_prefix(comma + 1);
    }
}

// A constructor cannot return a failure, so a lock not obtained shows as held_ being false, with
// the error record set. Ask Held() before touching what the lock guards.
ShareLock::ShareLock(bool exclusive)
{
    unsigned request = kLockSmb | VLIB_FILE_LOCK_NB |
                       (exclusive ? VLIB_FILE_LOCK_EX : VLIB_FILE_LOCK_SH);
    held_ = VLIBCFileLock(request, 5) == 0;
    if (!held_)
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
}

// The earlier error record is put back after a good release; a failed one leaves its own error for
// the caller. After an explicit Release() there is nothing left to do and the record is not
// touched.
ShareLock::~ShareLock()
{
    int saved = VLIBCErrGet();
    const char *savedFile = VLIBCErrFileGet();
    int savedLine = VLIBCErrLineGet();
    if (held_ && Release() == 0)
        VLIBCErrSetEx(saved, savedFile, savedLine);
}

int ShareLock::Release()
{
    if (!held_)
        return 0;
    // Cleared before the unlock, so that the destructor does not try a failed release a second
    // time.
    held_ = false;
    if (VLIBCFileUnlock(kLockSmb) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_RELEASE);
        return -1;
    }
    return 0;
}

// The cache does not remember which key it answers for, so each key needs a CapabilityCache of its
// own. A value of -1 means not asked yet, and a changed generation makes the next call read the
// file again.
bool CapabilityYes(const char *szKey, CapabilityCache &cache)
{
    if (cache.value >= 0 && cache.generation == vlib::gConfSupportGeneration)
        return cache.value == 1;
    cache.generation = vlib::gConfSupportGeneration;
    char szValue[8] = "";
    std::string defaults = vlib::rooted(VLIB_VELMINFO_DEFAULTS);
    // A key that is missing or cannot be read is kept as "no" until the generation changes.
    cache.value = VLIBCFileGetKeyValue(defaults.c_str(), szKey, szValue, sizeof(szValue), 0) > 0 &&
                  strcasecmp(szValue, "yes") == 0;
    return cache.value == 1;
}

}  // namespace velm

namespace velm {

std::string ShareDBPath()
{
    return vlib::rooted(VELM_SHAREDB_PATH);
}

std::string SmbConfPath()
{
    return vlib::rooted(VELM_SMB_CONF);
}

/* The database key of smb.conf's identity, a meta key beside the sync time. */
constexpr const char kSyncFileKey[] = "#VELM@SYNC@FILE";

// Device 2049, inode 77, 1200 bytes and a time of 100 s and 5 ns give "2049:77:1200:100.5". The
// text is compared whole, so the nanoseconds need no padding. A new file renamed over the old one
// shows by its inode, even with equal size and time.
std::string ConfIdentity(const struct stat &st)
{
    return std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino) +
           ":" + std::to_string((long long)st.st_size) + ":" + std::to_string((long long)st.st_mtim.tv_sec) + "." +
           std::to_string((long)st.st_mtim.tv_nsec);
}

// If the identity cannot be stored after the time was, the new time stands beside a missing or
// different identity, which ShareDBConfIsCurrent does not accept as current.
int ShareDBConfStamp(VLIB_BDB *pDb, const struct stat &st)
{
    const std::string id = ConfIdentity(st);
    return VLIBCBdbConfSyncTimeSet(pDb, (int32_t)st.st_mtime) == 0 &&
                   VLIBCBdbSet(pDb, kSyncFileKey, strlen(kSyncFileKey), id.data(), id.size()) == 0
               ? 0
               : -1;
}

std::string ShareKeyTwiceMark(const std::string &key)
{
    return kShareKeyTwicePrefix + key;
}

// The mark's value is thrown away, as its presence is the answer. Test for 1 and -1 apart: a
// database failure is nonzero too.
int ShareKeyIsTwice(VLIB_BDB *pDb, const std::string &key)
{
    const std::string mark = ShareKeyTwiceMark(key);
    void *pValue = nullptr;
    size_t cbValue = 0;
    if (VLIBCBdbGet(pDb, mark.data(), mark.size(), &pValue, &cbValue) == 0) {
        VLIBCBdbFree(pValue);
        return 1;
    }
    return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
}

int ShareDBConfIsCurrent(VLIB_BDB *pDb, const struct stat &st)
{
    int need = VLIBCBdbIsNeedToRebuild(pDb, (int32_t)st.st_mtime);
    // The whole || expression is the condition of the ?: here. A needed rebuild or a missing entry
    // is answered with 0, any other failure with -1.
    if (need != 0)
        return need == 1 || VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
    void *pValue = nullptr;
    size_t cbValue = 0;
    // A database with a matching time but no stored identity counts as not current, because a
    // change within the same second could not be told.
    if (VLIBCBdbGet(pDb, kSyncFileKey, strlen(kSyncFileKey), &pValue, &cbValue) != 0)
        return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
    // The identity is stored without a NUL, so the string is built from its length.
    const bool same = std::string(static_cast<const char *>(pValue), cbValue) == ConfIdentity(st);
    VLIBCBdbFree(pValue);
    return same ? 1 : 0;
}

// Both keys are tried even if one cannot be deleted, and one already gone is no failure. The error
// record is put back, so the caller can still report what made the clearing necessary.
void ShareDBSyncTimeClear(VLIB_BDB *pDb)
{
    int saved = VLIBCErrGet();
    const char *savedFile = VLIBCErrFileGet();
    int savedLine = VLIBCErrLineGet();
    for (const char *szKey : {VLIB_BDB_KEY_SYNC_TIME, kSyncFileKey})
        if (pDb && VLIBCBdbDelete(pDb, szKey, strlen(szKey)) != 0 && VLIBCErrGet() != VLIB_ERR_NOT_FOUND)
            VLOG_ERR("cannot clear the sync time of the share db, velmerr=0x%04X", VLIBCErrGet());
    VLIBCErrSetEx(saved, savedFile, savedLine);
}

// Records smb.conf as it stands at this moment, so the database must already match it when this is
// called. The caller learns of a failure from the -1 alone, since the error record is put back.
int ShareDBSyncTimeKeep(VLIB_BDB *pDb)
{
    int saved = VLIBCErrGet();
    const char *savedFile = VLIBCErrFileGet();
    int savedLine = VLIBCErrLineGet();
    struct stat st;
    int ret = pDb && stat(SmbConfPath().c_str(), &st) == 0 && ShareDBConfStamp(pDb, st) == 0 ? 0 : -1;
    VLIBCErrSetEx(saved, savedFile, savedLine);
    return ret;
}

}  // namespace velm

namespace velm {

// The array sizes are repeated in the declarations in share_int.hpp, so a new key means changing
// both places.
const ShareKeyBit kShareStatusKeys[6] = {{"fileindex", VELM_SHARE_STATUS_FILEINDEX},
                                         {"mediaindex", VELM_SHARE_STATUS_MEDIAINDEX},
                                         {"edit velmacl", VELM_SHARE_STATUS_ACL},
                                         {"enable recycle bin", VELM_SHARE_STATUS_RECYCLE},
                                         {"recycle bin admin only", VELM_SHARE_STATUS_RECYCLE_ADMIN},
                                         {"hide unreadable", VELM_SHARE_STATUS_HIDE_UNREADABLE}};
const ShareKeyBit kShareFtpKeys[3] = {{"ftp disable list", VELM_SHARE_FTP_NO_LIST},
                                      {"ftp disable modify", VELM_SHARE_FTP_NO_MODIFY},
                                      {"ftp disable download", VELM_SHARE_FTP_NO_DOWNLOAD}};

void ShareDBOpenFailed()
{
    if (VLIBCErrGet() != VLIB_ERR_MALFORMED)
        VLIB_ERR(VLIB_ERR_OPEN);
}

// Call it once per session. The lock was taken when the session was constructed, and a failed one
// has already set its error. As db_ is declared after lock_, it is destroyed first: the database
// closes while the lock is still held.
bool ShareReadSession::Open()
{
    if (!lock_.Held())
        return false;
    db_.p = VELMShareDBOpenDefault();
    if (!db_.p) {
        ShareDBOpenFailed();
        return false;
    }
    return true;
}

}  // namespace velm
