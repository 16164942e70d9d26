// The change set's key change of a file other writers share: each key noted with its value
// before, then changed under the file's lock.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"

namespace vlib {

namespace {

/* The file's lock for a scope (none for a request of 0). */
struct LockHold {
    LockHold(unsigned int request, int timeoutSec)
        : mask(LockMask(request)), ok(!request || VLIBCFileLock(request, timeoutSec) == 0)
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

/* The fields every key note of a file carries before the key. */
struct NoteOf {
    std::string file, where, lock, timeout;
};

/* The settings after one change, as the readers would read them. */
void Apply(const SharedKeys &kind, std::vector<SmbSetting> &now, const SmbChange &c)
{
    const SmbSetting *have = SharedKeyFind(kind, now, c.key);
    if (have && c.remove)
        now.erase(now.begin() + (have - now.data()));
    else if (have)
        now[(size_t)(have - now.data())].value = c.value;
    else if (!c.remove)
        now.push_back({c.key, c.value});
}

/* One journal line per change that alters the key's value, with the value before it. */
bool KeyNotes(const SharedKeys &kind, std::vector<SmbSetting> now, const std::vector<SmbChange> &changes,
              const NoteOf &n, std::vector<std::vector<std::string>> &records)
{
    for (const SmbChange &c : changes) {
        const SmbSetting *was = SharedKeyFind(kind, now, c.key);
        if (was ? !c.remove && was->value == c.value : c.remove)
            continue;
        // The roll-back writes the value back on a line of its own.
        if (was && !kind.writable(n.where, was->value)) {
            VLOG_ERR("%s of %s holds a value that could not be put back: not changed", c.key.c_str(),
                     n.file.c_str());
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return false;
        }
        records.push_back({kind.tag, n.file, n.where, n.lock, n.timeout, c.key, was ? "1" : "0",
                           was ? was->value : "", c.remove ? "0" : "1", c.remove ? "" : c.value});
        Apply(kind, now, c);
    }
    return true;
}

int EditLocked(VLIB_CHANGE_SET &set, const SharedKeys &kind, const NoteOf &n, const std::vector<SmbChange> &changes)
{
    std::vector<std::string> keys;
    for (const SmbChange &c : changes)
        keys.push_back(c.key);
    std::vector<SmbSetting> now;
    int rc = kind.read(n.file, n.where, keys, now);
    if (rc <= 0)
        return rc;
    std::vector<std::vector<std::string>> notes;
    if (!KeyNotes(kind, now, changes, n, notes))
        return -1;
    if (!notes.empty() && !JournalAppendRecords(set.journalFd, set.nonce, notes))
        return -1;
    rc = kind.edit(n.file, n.where, changes);
    if (rc < 0)
        return -1;
    // Made durable before the change can be recorded as made.
    if (rc == 1 && !SyncFolderOf(n.file)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return rc;
}

}  // namespace

const SmbSetting *SharedKeyFind(const SharedKeys &kind, const std::vector<SmbSetting> &now, std::string_view key)
{
    const std::string folded = kind.fold(key);
    auto it = std::find_if(now.begin(), now.end(), [&](const SmbSetting &s) { return kind.fold(s.key) == folded; });
    return it == now.end() ? nullptr : &*it;
}

int ChangeSetKeysEdit(VLIB_CHANGE_SET &set, const SharedKeys &kind, const char *szFile, const char *szWhere,
                      unsigned int lockRequest, int timeoutSec, const std::vector<SmbChange> &changes)
{
    return ChangeSetStep(set, [&] {
        LockHold held(lockRequest, timeoutSec);
        if (!held.ok)
            return -1;
        char lock[16];
        snprintf(lock, sizeof(lock), "%x", lockRequest);
        return EditLocked(set, kind, {szFile, szWhere, lock, std::to_string(timeoutSec)}, changes);
    });
}

}  // namespace vlib
