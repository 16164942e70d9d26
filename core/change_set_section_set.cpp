/*
 * Replaces the body of one section of a file as a step of a change set. Under the file's lock it
 * reads the section as it stands, appends a journal line for each key the new body adds, drops or
 * alters, and only then writes the body. That order matters: if the notes cannot be appended, the
 * file is not touched. Small holder structs free the hash and list and release the lock on every
 * return path.
 */
#include <stdio.h>

#include <new>
#include <set>
#include <string>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/sectfile.h"
#include "vlib/szlist.h"

namespace {

struct HashHold {
    PVLIB_SZHASH p = VLIBCSzHashAlloc(1024);
    ~HashHold() { VLIBCSzHashFree(p); }
};

struct ListHold {
    PVLIB_SZLIST p = VLIBCSzListAlloc(1024);
    ~ListHold() { VLIBCSzListFree(p); }
};

// Run once per hash on the same list, so that it gathers the keys of both. The call gets the
// address of p, and the holder frees whatever p points to in the end.
bool KeysOf(const VLIB_SZHASH *pHash, ListHold &keys)
{
    return keys.p && VLIBCSzHashEnumKey(pHash, &keys.p) >= 0;
}

/* The file's lock for a scope (none for a request of 0). */
struct LockHold {
    LockHold(unsigned int request, int timeoutSec)
        : mask(vlib::LockMask(request)), ok(!request || VLIBCFileLock(request, timeoutSec) == 0)
    {
    }
    ~LockHold()
    {
        if (mask && ok)
            VLIBCFileUnlock(mask);
    }
    unsigned int mask;
    bool ok;
};

/* The fields every key note of a section carries before the key. */
struct SectionOf {
    std::string file, section, lock, timeout, format;
};

/* One journal line per key whose value the new body changes, with its value now. */
bool KeyNotes(const VLIB_SZHASH *pNow, const VLIB_SZHASH *pNew, const SectionOf &s, std::string &lines)
{
    ListHold keys;
    if (!KeysOf(pNow, keys) || !KeysOf(pNew, keys)) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    std::set<std::string> seen;
    for (int i = 0; i < keys.p->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.p, i);
        const char *was = VLIBCSzHashGetValue(pNow, key), *will = VLIBCSzHashGetValue(pNew, key);
        // A key in both hashes is listed twice but handled once. With a=1, b=2 now and b=3, c=4 in
        // the new body, a is noted as dropped, b as going from 2 to 3 and c as added.
        if (!seen.insert(key).second || (was && will && std::string(was) == will))
            continue;
        lines += vlib::JournalLine({"K", s.file, s.section, s.lock, s.timeout, s.format, key, was ? "1" : "0",
                                    was ? was : "", will ? "1" : "0", will ? will : ""});
    }
    return true;
}

int SectionSetLocked(VLIB_CHANGE_SET &set, const SectionOf &s, const VLIB_SZHASH *pNew)
{
    HashHold now;
    if (!now.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (VLIBCFileGetSection(s.file.c_str(), s.section.c_str(), &now.p) < 0)
        return -1;
    std::string notes;
    if (!KeyNotes(now.p, pNew, s, notes))
        return -1;
    // Equal bodies give no notes, yet the section is still written below.
    if (!notes.empty() && !vlib::JournalAppend(set.journalFd, notes))
        return -1;
    int rc = VLIBCFileSetSection(s.file.c_str(), s.section.c_str(), nullptr, pNew, s.format.c_str());
    if (rc < 0)
        return -1;
    // Made durable before the change can be recorded as made.
    if (rc == 1 && !vlib::SyncFolderOf(s.file)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return rc;
}

}  // namespace

int VLIBCChangeSetSectionSet(VLIB_CHANGE_SET *pSet, const char *szFile, const char *szSection,
                             unsigned int lockRequest, int timeoutSec, const VLIB_SZHASH *pNew,
                             const char *szFormat)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    VLIB_CHECK_ARG(nullptr != szSection, -1);
    VLIB_CHECK_ARG(nullptr != pNew, -1);
    VLIB_CHECK_ARG(nullptr != szFormat, -1);
    return vlib::ChangeSetStep(*pSet, [&] {
        // Held until the step returns, so that no other holder of the lock can change the section
        // between the read and the write.
        LockHold held(lockRequest, timeoutSec);
        if (!held.ok)
            return -1;
        char lock[16];
        snprintf(lock, sizeof(lock), "%x", lockRequest);
        return SectionSetLocked(*pSet, {szFile, szSection, lock, std::to_string(timeoutSec), szFormat}, pNew);
    });
}
