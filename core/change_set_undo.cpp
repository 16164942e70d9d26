// Reads a change set's journal back and puts back what it describes, or, for a change
// recorded as made, drops the old files it kept.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace vlib {

namespace {

constexpr const char kHeaderOld[] = "velm-change-set 1";
/* Records with a check; from the third form on each also notes where its append begins. */
constexpr const char kHeaderChecked[] = "velm-change-set 2 ";
constexpr const char kHeaderPlaced[] = "velm-change-set 3 ";

struct FileUndo {
    std::string target, backup;
    bool existed = false;
    ContentDigest old;
    std::vector<std::string> temps;
    std::vector<ContentDigest> news;
};

struct KeyUndo {
    std::string key;
    bool oldHad = false, newHad = false;
    std::string old, neu;
};

struct SectionUndo {
    const SharedKeys *kind = nullptr;
    std::string file, section;
    unsigned int lock = 0;
    int timeout = 0;
    std::vector<KeyUndo> keys;
};

struct Journal {
    std::vector<FileUndo> files;
    std::vector<SectionUndo> sections;
    bool made = false;
    /* A record failed its check and checked records follow it: no torn end, so the records
     * read do not tell the whole change. */
    bool broken = false;
};

/* What an undo step left: done, to be tried again later, or beyond repair (logged). */
enum class Outcome { Done, Retry, Lost };

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescape(const std::string &in, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        int hi = i + 2 < in.size() ? HexValue(in[i + 1]) : -1;
        int lo = hi >= 0 ? HexValue(in[i + 2]) : -1;
        if (lo < 0)
            return false;
        out += (char)(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool Fields(const std::string &line, std::vector<std::string> &fields)
{
    fields.clear();
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        std::string field;
        if (!Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start), field))
            return false;
        fields.push_back(field);
        if (tab == std::string::npos)
            return true;
        start = tab + 1;
    }
}

bool Number(const std::string &text, int base, uint64_t &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    out = strtoull(text.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

bool DigestField(const std::string &size, const std::string &fnv, ContentDigest &d)
{
    return Number(size, 10, d.size) && Number(fnv, 16, d.fnv);
}

/* A temporary name of the change set: its target, a dot and six characters. */
bool TempOf(const std::string &target, const std::string &temp)
{
    return !target.empty() && temp.size() == target.size() + 7 &&
           temp.compare(0, target.size() + 1, target + ".") == 0 &&
           temp.find('/', target.size()) == std::string::npos;
}

bool AddFile(Journal &j, const std::vector<std::string> &f)
{
    ContentDigest old, neu;
    if (f.size() != 9 || !TempOf(f[1], f[2]) || (f[3] != "-" && !TempOf(f[1], f[3])) || (f[4] != "0" && f[4] != "1") ||
        !DigestField(f[5], f[6], old) || !DigestField(f[7], f[8], neu))
        return false;
    auto it = std::find_if(j.files.begin(), j.files.end(),
                           [&](const FileUndo &u) { return u.target == f[1]; });
    if (it == j.files.end()) {
        FileUndo u;
        u.target = f[1];
        u.backup = f[3];
        u.existed = f[4] == "1";
        u.old = old;
        j.files.push_back(u);
        it = j.files.end() - 1;
    }
    it->temps.push_back(f[2]);
    it->news.push_back(neu);
    return true;
}

bool AddKey(Journal &j, const SharedKeys &kind, const std::vector<std::string> &f)
{
    uint64_t lock = 0, timeout = 0;
    if (f.size() != 10 || f[1].empty() || !kind.whereValid(f[2]) || f[5].empty() || !Number(f[3], 16, lock) ||
        !Number(f[4], 10, timeout) || (f[6] != "0" && f[6] != "1") || (f[8] != "0" && f[8] != "1"))
        return false;
    auto it = std::find_if(j.sections.begin(), j.sections.end(), [&](const SectionUndo &s) {
        return s.kind == &kind && s.file == f[1] && s.section == f[2];
    });
    if (it == j.sections.end()) {
        SectionUndo s;
        s.kind = &kind;
        s.file = f[1];
        s.section = f[2];
        s.lock = (unsigned int)lock;
        s.timeout = (int)timeout;
        j.sections.push_back(s);
        it = j.sections.end() - 1;
    }
    const std::string folded = kind.fold(f[5]);
    auto key = std::find_if(it->keys.begin(), it->keys.end(),
                            [&](const KeyUndo &k) { return kind.fold(k.key) == folded; });
    if (key == it->keys.end()) {
        // The first note of a key holds the value from before the change.
        it->keys.push_back({f[5], f[6] == "1", f[8] == "1", f[7], f[9]});
    } else {
        key->newHad = f[8] == "1";
        key->neu = f[9];
    }
    return true;
}

bool AddRecord(Journal &j, const std::vector<std::string> &f)
{
    if (f[0] == "C" && f.size() == 1) {
        j.made = true;
        return true;
    }
    return (f[0] == "F" && AddFile(j, f)) || (f[0] == kSmbSectionKeys.tag && AddKey(j, kSmbSectionKeys, f)) ||
           (f[0] == kKeyValueKeys.tag && AddKey(j, kKeyValueKeys, f));
}

/* The nonce a checked journal's first line of that form gives. */
bool NonceOf(const std::string &header, const std::string &prefix, uint64_t &nonce)
{
    return header.size() == prefix.size() + 16 && header.compare(0, prefix.size(), prefix) == 0 &&
           Number(header.substr(prefix.size()), 16, nonce);
}

/* Adds a record's fields to the journal read; a record that notes where its append begins
 * gives that offset in at. */
bool TakeRecord(Journal &j, std::vector<std::string> &f, bool placed, uint64_t &at)
{
    if (placed) {
        if (f.size() < 2 || !Number(f.back(), 10, at))
            return false;
        f.pop_back();
    }
    return AddRecord(j, f);
}

/* The text of a record whose check holds, without its check. */
bool Checked(uint64_t nonce, const std::string &line, std::string &text)
{
    const size_t tab = line.rfind('\t');
    uint64_t check = 0;
    if (tab == std::string::npos || line.size() - tab - 1 != 16 || !Number(line.substr(tab + 1), 16, check))
        return false;
    text = line.substr(0, tab);
    return RecordCheck(nonce, text) == check;
}

/* The journal, only as a regular file of this process's user, as far as upTo bytes (-1: all
 * of it); a line counts only when its line end was written. In a checked journal a record
 * that fails its check (a torn write, or bytes that never were its own) ends what is acted
 * on when it is the torn end: no checked record follows it, or (where records note where
 * their append begins) it lies in the last append, the only one a power cut can tear, whose
 * acts had not begun. A record that fails its check before a checked one of a later append
 * (or of any, in the second form) was damaged after it was synced: the journal is broken,
 * and the checked records after it are read too (Journal::broken). A journal of the old form
 * is read whole or not at all. -1 unreadable (0x4000), 0 missing, 1 read. */
int Read(const std::string &path, Journal &j, off_t upTo)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok() && errno == ENOENT)
        return 0;
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        VLOG_ERR("change journal %s cannot be used", path.c_str());
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    std::string text;
    if (!ReadRest(fd.Get(), text))
        return -1;
    if (upTo >= 0 && (size_t)upTo < text.size())
        text.resize((size_t)upTo);
    // Nothing was acted on before the first line was synced: a journal cut off before
    // its first line end describes no change.
    size_t first = text.find('\n');
    if (first == std::string::npos)
        return 1;
    const std::string header = text.substr(0, first);
    uint64_t nonce = 0;
    const bool placed = NonceOf(header, kHeaderPlaced, nonce);
    const bool checked = placed || NonceOf(header, kHeaderChecked, nonce);
    if (!checked && header != kHeaderOld) {
        VLOG_ERR("change journal %s is not one", path.c_str());
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    std::vector<std::string> f;
    std::string record;
    Journal after;  // the checked records after the first damaged one
    size_t damagedAt = std::string::npos;
    uint64_t at = 0, lastAt = 0;
    for (size_t start = first + 1, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = text.substr(start, nl - start);
        if (checked && !Checked(nonce, line, record)) {
            damagedAt = std::min(damagedAt, start);
            continue;
        }
        if (!Fields(checked ? record : line, f) ||
            !TakeRecord(damagedAt == std::string::npos ? j : after, f, placed, at)) {
            VLOG_ERR("change journal %s: a line cannot be read", path.c_str());
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        lastAt = at;
    }
    const bool checkedAfter = !after.files.empty() || !after.sections.empty() || after.made;
    if (damagedAt == std::string::npos)
        return 1;
    if (!checkedAfter || (placed && damagedAt >= lastAt)) {
        VLOG_ERR("change journal %s ends at a damaged record: what stands before it is put back", path.c_str());
        return 1;
    }
    VLOG_ERR("change journal %s holds a damaged record before checked ones", path.c_str());
    j.broken = true;
    j.made = j.made || after.made;
    j.files.insert(j.files.end(), after.files.begin(), after.files.end());
    return 1;
}

bool IsOneOf(const ContentDigest &d, const std::vector<ContentDigest> &list)
{
    return std::find(list.begin(), list.end(), d) != list.end();
}

/* Removes the names of the target the change made that are left: each was made for this
 * change alone (a staged content, whole or cut short, or the old file's second name once it
 * is no longer wanted). */
Outcome DropTemps(const FileUndo &u)
{
    Outcome out = Outcome::Done;
    std::vector<std::string> names = u.temps;
    if (u.backup != "-")
        names.push_back(u.backup);
    for (const std::string &name : names) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0) {
            if (errno != ENOENT)
                out = Outcome::Retry;
        } else if (S_ISREG(st.st_mode) && walk::UnlinkKnown(name) != 0) {
            out = Outcome::Retry;
        }
    }
    return out;
}

/* A kept copy in a folder others can write (/tmp) counts only as this process's file: after
 * a restart emptied the folder, another user may have made a file at the name the journal
 * gives, with the old bytes, to have it renamed over the target. */
bool KeptCopyOurs(const std::string &backup, uid_t owner)
{
    if (owner == geteuid())
        return true;
    const size_t slash = backup.rfind('/');
    struct stat folder;
    return stat(slash == std::string::npos ? "." : slash == 0 ? "/" : backup.substr(0, slash).c_str(), &folder) ==
               0 &&
           !(folder.st_mode & (S_IWGRP | S_IWOTH));
}

Outcome PutFileBack(const FileUndo &u)
{
    // Something other than a regular file (a link, a folder ...) was never put there by the
    // change: it is left as it is, as a kept copy of that kind counts as gone.
    ContentDigest d;
    if (u.existed) {
        uid_t owner = 0;
        int got = DigestOfFile(u.backup, d, &owner);
        if (got == -1)
            return Outcome::Retry;
        if (got == 1 && d == u.old && KeptCopyOurs(u.backup, owner)) {
            // The old file, checked, goes back over the new one (nothing happens when it
            // was never replaced: both names are the same file then). What another writer
            // put at the name since (a file of its own, or none) is its change and stays.
            ContentDigest now;
            int there = DigestOfFile(u.target, now);
            if (there == -1)
                return Outcome::Retry;
            if (there != 1 || !(now == u.old || IsOneOf(now, u.news))) {
                VLOG_ERR("%s was changed by another writer since: it stays as it is", u.target.c_str());
                Outcome out = DropTemps(u);
                return SyncFolderOf(u.target) ? out : Outcome::Retry;
            }
            if (walk::RenameKnown(u.backup, u.target, 0, gChangeSetCalls.renameat2) != 0) {
                VLOG_ERR("cannot put %s back, errno=%m", u.target.c_str());
                VLIB_ERR(VLIB_ERR_RENAME);
                return Outcome::Retry;
            }
        } else {
            // Not replaced by this change, unless the target holds one of its contents
            // while the old file's second name is gone.
            int now = DigestOfFile(u.target, d);
            if (now == -1)
                return Outcome::Retry;
            if (now == 1 && IsOneOf(d, u.news) && !(d == u.old)) {
                VLOG_ERR("the kept copy of %s is gone or damaged: the file stays as it is", u.target.c_str());
                DropTemps(u);
                VLIB_ERR(VLIB_ERR_MALFORMED);
                return Outcome::Lost;
            }
        }
    } else {
        int got = DigestOfFile(u.target, d);
        if (got == -1)
            return Outcome::Retry;
        if (got == 1 && IsOneOf(d, u.news) && walk::UnlinkKnown(u.target) != 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return Outcome::Retry;
        }
    }
    Outcome out = DropTemps(u);
    if (!SyncFolderOf(u.target))
        out = Outcome::Retry;
    return out;
}

/* A key is put back only where it still holds what the change wrote. */
bool KeyStillNew(const KeyUndo &k, const SmbSetting *pNow)
{
    return k.newHad ? pNow && k.neu == pNow->value : !pNow;
}

/* The key reads as it did before the change. */
bool KeyIsOld(const KeyUndo &k, const SmbSetting *pNow)
{
    return k.oldHad ? pNow && k.old == pNow->value : !pNow;
}

Outcome PutKeysBackLocked(const SectionUndo &s)
{
    const SharedKeys &kind = *s.kind;
    std::vector<std::string> keys;
    for (const KeyUndo &k : s.keys)
        keys.push_back(k.key);
    std::vector<SmbSetting> now;
    int got = kind.read(s.file, s.section, keys, now);
    if (got < 0)
        return Outcome::Retry;
    std::vector<SmbChange> back;
    for (const KeyUndo &k : s.keys) {
        if (got == 1 && KeyStillNew(k, SharedKeyFind(kind, now, k.key)))
            back.push_back({k.key, k.old, !k.oldHad});
    }
    if (back.empty())
        return Outcome::Done;
    if (kind.edit(s.file, s.section, back) < 0 || !SyncFolderOf(s.file))
        return Outcome::Retry;
    std::vector<SmbSetting> again;
    if (kind.read(s.file, s.section, keys, again) != 1)
        return Outcome::Retry;
    for (const KeyUndo &k : s.keys) {
        const bool wasBack = std::any_of(back.begin(), back.end(), [&](const SmbChange &c) { return c.key == k.key; });
        if (wasBack && !KeyIsOld(k, SharedKeyFind(kind, again, k.key))) {
            VLOG_ERR("key %s of %s did not read back as put back", k.key.c_str(), s.file.c_str());
            VLIB_ERR(VLIB_ERR_WRITE);
            return Outcome::Retry;
        }
    }
    return Outcome::Done;
}

Outcome PutKeysBack(const SectionUndo &s)
{
    if (s.lock && VLIBCFileLock(s.lock, s.timeout) != 0) {
        VLOG_ERR("cannot lock %s to put its keys back", s.file.c_str());
        return Outcome::Retry;
    }
    Outcome out = PutKeysBackLocked(s);
    if (s.lock)
        VLIBCFileUnlock(LockMask(s.lock));
    return out;
}

void Worst(Outcome &acc, Outcome o)
{
    if (o == Outcome::Retry || (o == Outcome::Lost && acc == Outcome::Done))
        acc = o;
}

/* Moves the journal out of the way of the changes to come, kept for a look; the files it
 * names stay as they are. 0, or -1 (0x2800) when it cannot be moved. */
int SetAside(const std::string &journal)
{
    const std::string aside = journal + ".bad";
    if (rename(journal.c_str(), aside.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_RENAME);
        return -1;
    }
    SyncFolderOf(journal);
    VLOG_ERR("change journal %s set aside as %s", journal.c_str(), aside.c_str());
    return 0;
}

}  // namespace

int ChangeSetUndo(const std::string &journal, off_t upTo)
{
    Journal j;
    int got = Read(journal, j, upTo);
    if (got < 0 && VLIBCErrGet() == VLIB_ERR_MALFORMED) {
        if (SetAside(journal) != 0)
            return -1;
        VLIB_ERR(VLIB_ERR_MALFORMED);
    }
    if (got <= 0)
        return got;
    // A broken journal is acted on only as far as its checked commit record carries it: the
    // change was made, and the kept copies it names go; a damaged record may name one more,
    // which the journal set aside shows. Without that record no put-back of part of the
    // change would leave it whole: the files stay as they are and the recovery fails.
    if (j.broken && !j.made) {
        if (SetAside(journal) == 0)
            VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    Outcome acc = Outcome::Done;
    if (j.made) {
        // The kept copies go for good before the journal that would remove them again.
        for (const FileUndo &u : j.files) {
            Worst(acc, DropTemps(u));
            if (!SyncFolderOf(u.target))
                Worst(acc, Outcome::Retry);
        }
    } else {
        for (auto s = j.sections.rbegin(); s != j.sections.rend(); ++s)
            Worst(acc, PutKeysBack(*s));
        for (auto u = j.files.rbegin(); u != j.files.rend(); ++u)
            Worst(acc, PutFileBack(*u));
    }
    if (acc == Outcome::Retry) {
        VLOG_ERR("change of %s not put back whole: tried again later", journal.c_str());
        return -1;
    }
    if (j.broken)
        return SetAside(journal);
    if (unlink(journal.c_str()) != 0 && errno != ENOENT) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    SyncFolderOf(journal);
    if (acc == Outcome::Lost) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    return 0;
}

}  // namespace vlib
