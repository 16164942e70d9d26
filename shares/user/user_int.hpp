// Pieces shared by the account families (users, groups, domain queries).
#ifndef VELM_SHARES_USER_INT_HPP
#define VELM_SHARES_USER_INT_HPP

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "velm/user.h"
#include "vlib/bdb.h"
#include "vlib/error.h"

namespace velm {

/* Runs fn, turning a failed allocation into failResult with 0x0200; nothing is thrown out. */
template <typename R, typename Fn>
R NoThrowOr(R failResult, Fn fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return failResult;
    }
}
template <typename Fn>
int NoThrow(Fn fn)
{
    return NoThrowOr(-1, fn);
}

/* VELM_USER_TYPE_* of an account name. */
int UserNameType(const char *szName);

/* The UTF-8 upper-cased name, refused (never cut) when it does not fit a buffer of
 * cbLimit bytes with its NUL. false with the error record set (0xC300, or the
 * converter's code) and the log line "%s:%d VLIBCUnicodeUTF8StrUpper failed,
 * str=%s" written by the caller. */
bool UpperName(const char *szName, size_t cbLimit, std::string &out);

/* The text of a stored value: up to its first NUL or its size. */
std::string StoredText(const void *pValue, size_t cbValue);
/* Reads the value of a key as text. 0, or -1 with the database's code (0x2000 absent). */
int BdbGetText(VLIB_BDB *pDb, const void *pKey, size_t cbKey, std::string &out);
/* Stores text with its NUL under the NUL-terminated key. 0 / -1. */
int BdbSetText(VLIB_BDB *pDb, const std::string &key, const std::string &text);
/* The key of a user or group number: "%016u" with its NUL (17 bytes). */
std::string IdKey(uint32_t id);

/* Parses a decimal account number the way the appliance's 32-bit strtoul does (blanks,
 * an optional sign, digits, the value taken modulo 2^32 when negative, the rest of the
 * field ignored). False for no digits or a value beyond 32 bits. */
bool ParseAccountNumber(const std::string &field, uint32_t &value);
/* The index value of a tag "#$<tag>$<number>$" in the first line of the file that holds
 * the tag followed by a number and a "$". False when no line holds one. */
bool FindIndexTag(FILE *fp, const char *szTag, long &value);

/* The number of the highest id key of a user or group id file (meta keys skipped).
 * 0, or -1 (0x8000 cursor, 0xB200 read, 0x4000 not a number). */
int HighestIdKey(VLIB_BDB *pIdDb, int32_t &value);
/* Stores, under the 12-byte meta key of the id file, the number behind the index tag of
 * the account file when it lies in [low, high], else the highest id key. 0 / -1
 * (0x0900 the file cannot be opened, 0xB300 the store failed). */
int StoreCurrentId(VLIB_BDB *pIdDb, const char *szConf, const char *szTag, long low, long high,
                   const char *szMetaKey);

/* Copies the stored name (the value's text up to its first ':') of a key into szOut.
 * 1 copied (or found, without szOut), 0 absent (notFoundCode), 0 when szOut fills first,
 * 0 with 0x4000 (szOut emptied) when the value holds no ':'. */
int StoredNameCopy(VLIB_BDB *pDb, const std::string &upperName, char *szOut, size_t cbOut,
                   int notFoundCode);

/* The first line (its newline cut, comments skipped) of the account file szSource (a system
 * path, read as root) that match takes. 1 found, 0 none, -1 (0x0900, 0x0B00). */
int MatchingLine(const char *szSource, const std::function<bool(const std::string &)> &match, std::string &line);
/* The first line of szSource whose text before its first ':' is exactly name (as MatchingLine). */
int ExactLine(const char *szSource, const std::string &name, std::string &line);
/* The line of the cache file pDb under the upper-cased name when it is exactly name's, else
 * name's own line of szSource: 1, 0 none (a missing key, no such line), -1. */
int ExactCachedLine(VLIB_BDB *pDb, const std::string &upper, const std::string &name, const char *szSource,
                    std::string &line);
/* The user record of a passwd line, its other lines taken of exactly its name. 0 / -1. */
int UserFromPasswdLine(PVELMUSERDB pDb, const std::string &upper, const std::string &passwdLine, PVELMUSER *ppUser);

/* Stores every line of a file that holds the separator under its upper-cased first
 * field (comment lines skipped); what = "user" or "group" for the format message. */
int LineFileBuild(VLIB_BDB *pDb, const char *szPath, const char *szSep, size_t cbUpper,
                  const char *szWhat);
/* Stores the directory accounts of a list file (lines cut at their last ":" give the
 * names) as szFormat of the name under the upper-cased name, only while the directory is
 * bound; under "#VELM@SYNC@TIME@<path>" it keeps in every case the time of the file read
 * (taken before reading) or one of the marks below. szWhat ("LDAP user", "ldap group")
 * names the list in the log. 0 / -1. */
int LdapListBuild(VLIB_BDB *pDb, const char *szPath, const char *szFormat, size_t cbUpper,
                  const char *szWhat);
/* What a cache keeps under a directory list's own key besides the list's time: the directory
 * not bound (no list read), bound with no list, a time to build again at the next open. */
constexpr int32_t kListUnbound = INT32_MIN;
constexpr int32_t kListAbsent = -1;
constexpr int32_t kListAgain = 0;
/* The key "#VELM@SYNC@TIME@<path>" of a list's time; false (buffer small) when the
 * path is too long for a key. */
bool ListTimeKey(const char *szPath, std::string &key);
/* Runs "/usr/velm/bin/velmlogset1 sys err 0x1180050A" (directory build failed). */
void LogDirectoryBuildFailure(void);
/* 1 when "ldapbinded" of /etc/velminfo.conf is "yes" in any case. */
bool LdapBinded();

/* An account file as a build found it before reading it (ok: it could be stat'ed). */
struct SourceStamp {
    std::string path;
    bool ok = false;
    struct stat st {};
};
SourceStamp StampSource(const char *szSource);
/* After a build has stored its sources' times: each cache file whose source changed since its
 * stamp, or whose time is the current second, gets the time 0, so that the next open builds
 * it again instead of serving what was read under the new time. 0 / -1. */
int KeepSourceTimes(const std::vector<std::pair<VLIB_BDB *, SourceStamp>> &built);

/* The effective user is root for the life of the holder when it was not. */
class EuidRoot {
public:
    EuidRoot();
    ~EuidRoot();
    EuidRoot(const EuidRoot &) = delete;
    EuidRoot &operator=(const EuidRoot &) = delete;

private:
    uid_t saved_;
    bool switched_ = false;
};

/* lock_pw held shared (request 0x15, 5 seconds) until Release. */
class PwLock {
public:
    PwLock();
    ~PwLock();
    PwLock(const PwLock &) = delete;
    PwLock &operator=(const PwLock &) = delete;
    bool Held() const { return held_; }
    /* 0, or -1 with 0x0500 when the lock cannot be let go. */
    int Release();

private:
    bool held_ = false;
};

/* A user of the name service (domain and directory users, and the fallback by number):
 * byName or the number. 0 / -1 (0x1D00 no such user, 0x2A00, 0x0200). */
int NssUserGet(const char *szName, uint32_t uid, PVELMUSER *ppUser);

/* Splits a stored line at ':' into exactly nFields fields, empty ones kept. 0, or -1
 * (0x4000 another field count, 0x1A00 an empty first field, 0x0200). */
int SplitStoredLine(const char *szLine, size_t nFields, std::vector<std::string> &fields);
/* A string of a view and the offset of its pointer field in the view's head. */
struct ViewString {
    const std::string *text;
    size_t offset;
};
/* Grows the view block to the head plus the strings, clears it, copies the strings
 * behind the head and points their fields at them. 0 / -1. */
int FillView(void **ppView, size_t *pcbView, size_t cbHead, const std::vector<ViewString> &strings);

/* Whether the domain names of a list resolve: 1 the file service a member of a domain (by
 * [global] of smb.conf) and on, 0 not, -1 (the error record set) when smb.conf cannot be
 * read to say. Read at the first domain name met and kept for the next, so that a caller
 * resolving many lists (the share database build, three lists a share) reads smb.conf
 * once, not once a list. */
struct UserDomainNames {
    int on = -1;  // -1 until read
    int err = 0;  // the code of a read that could not say
};
int UserDomainNamesOn(UserDomainNames &domain);

/* The list resolution behind VELMUserGetValidUserList and VELMUserGetValidUserList2. */
int UserGetValidUserList(const char *const *rgszNames, char **pszBuf, size_t *pcbBuf,
                         void *pGroupDb, PVELMUSERDB pUserDb, UserDomainNames &domain);
/* The same of a comma list (VELMUserGetValidUserList2, its arguments checked). */
int UserGetValidUserListText(const char *szList, char **pszBuf, size_t *pcbBuf, void *pGroupDb,
                             PVELMUSERDB pUserDb, UserDomainNames &domain);

}  // namespace velm

#endif
