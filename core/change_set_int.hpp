// Internal pieces of the change set: the set itself, its journal and the undo that reads
// it back (after a failure in this process or after a process was cut off). The journal's
// lines (a header with the journal's nonce, then F, S, K and C records, fields escaped as
// "%XX", each record closed by its check) are laid out in docs/CORE.md.
#ifndef VLIB_CHANGE_SET_INT_HPP
#define VLIB_CHANGE_SET_INT_HPP

#include <stdint.h>
#include <sys/types.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "vlib/changeset.h"
#include "vlib/error.h"
#include "vlib/smbconf.hpp"

namespace vlib {

/* The file-system calls through which the change set changes files; a test replaces one
 * to make a chosen call fail. */
struct ChangeSetCalls {
    ssize_t (*write)(int fd, const void *pData, size_t cb);
    int (*fsync)(int fd);
    int (*renameat2)(int fromDir, const char *szFrom, int toDir, const char *szTo,
                     unsigned int flags);
    int (*link)(const char *szFrom, const char *szTo);
    ssize_t (*read)(int fd, void *pData, size_t cb);
};
extern ChangeSetCalls gChangeSetCalls;

/* Size and 64-bit FNV-1a of a file's bytes. */
struct ContentDigest {
    uint64_t size = 0;
    uint64_t fnv = 0;
    bool operator==(const ContentDigest &o) const { return size == o.size && fnv == o.fnv; }
};
ContentDigest DigestOf(std::string_view bytes);
/* The digest of a regular file (never through a link, never blocking), with its owner when
 * asked. 1 read, 0 there is nothing at path, -2 something else is there (a link, a folder, a
 * FIFO ...), -1 it cannot be read (0x0A00 for both). */
int DigestOfFile(const std::string &path, ContentDigest &out, uid_t *pOwner = nullptr);

/* Reads the rest of a descriptor. false with 0x0A00. */
bool ReadRest(int fd, std::string &out);
/* Writes all bytes through gChangeSetCalls. */
bool WriteWhole(int fd, std::string_view bytes);
/* fsync of the folder that holds path. */
bool SyncFolderOf(const std::string &path);

/* A nonce for a new journal: its records check only against it, so bytes of another
 * journal (or of no journal) at its end never count as its own. */
uint64_t JournalNonce();
/* The first line of a journal of that nonce. */
std::string JournalHeader(uint64_t nonce);
/* The check of a record's text in the journal of that nonce. */
uint64_t RecordCheck(uint64_t nonce, std::string_view text);
/* The journal line of the fields (escaped, tab-separated) of a record whose append begins at
 * byte at of the journal, that offset its last field, closed by its check and a line end. */
std::string JournalLine(uint64_t nonce, off_t at, const std::vector<std::string> &fields);
/* Appends lines to the journal and syncs it. false with 0x0B00. */
bool JournalAppend(int fd, const std::string &lines);
/* Appends the records (their fields) to the journal of that nonce in one write, each noting
 * the offset where the append begins, and syncs it: only the last append can be torn by a
 * power cut, and a reader tells its records from those synced before. false with 0x0B00. */
bool JournalAppendRecords(int fd, uint64_t nonce, const std::vector<std::vector<std::string>> &records);

/* Puts back (or, for a change recorded as made, finishes) what the journal describes, as far
 * as its first upTo bytes (-1: all), and removes the journal. The caller holds the set's
 * lock. 0, or -1 with the journal kept (0x4000 an unreadable journal, or one whose damaged
 * record lies between checked ones without a commit record after it: set aside as
 * "<journal>.bad", its files left as they are). A change recorded as made whose journal is
 * damaged so is finished as far as it tells, and its journal set aside. */
int ChangeSetUndo(const std::string &journal, off_t upTo = -1);

/* The lock of a request without its mode bits. */
inline unsigned int LockMask(unsigned int request)
{
    return request & ~0xFu;
}

/* The keys of a file that other writers share, as its readers read them: a section of
 * smb.conf, or a key-value file. where names the section, or the form of the values. */
struct SharedKeys {
    const char *tag; /* the first field of its journal lines */
    bool (*whereValid)(const std::string &where);
    /* The settings of keys (the smb.conf kind reads the whole section): 1 read, 0 no such
     * section (nothing to change), -1. */
    int (*read)(const std::string &file, const std::string &where, const std::vector<std::string> &keys,
                std::vector<SmbSetting> &now);
    /* Makes the changes, each rewrite renamed over the file: 1 written, 0 no such section, -1. */
    int (*edit)(const std::string &file, const std::string &where, const std::vector<SmbChange> &changes);
    /* The key as the readers compare it. */
    std::string (*fold)(std::string_view key);
    /* A value that reads back as it is once written in the file. */
    bool (*writable)(const std::string &where, std::string_view value);
};
extern const SharedKeys kSmbSectionKeys;
extern const SharedKeys kKeyValueKeys;

/* The setting of that key, as the kind compares keys, or null. */
const SmbSetting *SharedKeyFind(const SharedKeys &kind, const std::vector<SmbSetting> &now, std::string_view key);

}  // namespace vlib

/* A staged new content. */
struct VLIB_CHANGE_SET_ITEM {
    std::string target, temp, backup;
    bool first = true;    // the first item of its target in the set
    bool existed = false; // the target existed when the set began
    vlib::ContentDigest old, neu;
    bool applied = false;
};

struct VLIB_CHANGE_SET {
    std::string journal;
    int journalFd = -1;
    uint64_t nonce = 0;
    unsigned int lockRequest = 0;
    bool failed = false;
    std::vector<VLIB_CHANGE_SET_ITEM> items;
    std::vector<std::string> routes; // targets whose rewrites the set takes
};

namespace vlib {
/* After a failure: the set is put back whole (from the first upTo bytes of its journal, -1:
 * all) and refuses further changes. */
void ChangeSetFail(VLIB_CHANGE_SET &set, off_t upTo = -1);
/* The open set that takes rewrites of target, or null. */
VLIB_CHANGE_SET *ChangeSetRouteOf(const std::string &target);
/* The set takes no more rewrites. */
void ChangeSetRoutesEnd(VLIB_CHANGE_SET *pSet);
/* Releases the lock, closes the journal and frees the set. */
void ChangeSetFree(VLIB_CHANGE_SET *pSet);

/* Runs one step of a set that has not failed: a step that fails (or runs out of memory)
 * fails the set. */
template <typename Fn>
int ChangeSetStep(VLIB_CHANGE_SET &set, Fn fn)
{
    if (set.failed) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int rc;
    try {
        rc = fn();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        rc = -1;
    }
    if (rc < 0)
        ChangeSetFail(set);
    return rc;
}

/* Changes keys of a shared file under lockRequest (taken again when the set holds it
 * already), each key whose value the change alters noted first with its value before: a
 * roll-back sets back only the keys that still hold what the change wrote. A value from
 * before that could not be written back refuses the change (0x0D00). 1 written, 0 no such
 * section (nothing written), -1 (the set put back). */
int ChangeSetKeysEdit(VLIB_CHANGE_SET &set, const SharedKeys &kind, const char *szFile, const char *szWhere,
                      unsigned int lockRequest, int timeoutSec, const std::vector<SmbChange> &changes);
}  // namespace vlib

#endif
