#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "change_set_int.hpp"
#include "vlib/changeset_smb.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"

namespace {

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
    std::string file, section, lock, timeout;
};

/* The settings after one change, as the server would read them. */
void Apply(std::vector<vlib::SmbSetting> &now, const vlib::SmbChange &c)
{
    const vlib::SmbSetting *have = vlib::SmbSettingFind(now, c.key);
    if (have && c.remove)
        now.erase(now.begin() + (have - now.data()));
    else if (have)
        now[(size_t)(have - now.data())].value = c.value;
    else if (!c.remove)
        now.push_back({c.key, c.value});
}

/* One journal line per change that alters the key's value, with the value before it. */
bool KeyNotes(std::vector<vlib::SmbSetting> now, const std::vector<vlib::SmbChange> &changes,
              const SectionOf &s, std::string &lines)
{
    for (const vlib::SmbChange &c : changes) {
        const vlib::SmbSetting *was = vlib::SmbSettingFind(now, c.key);
        if (was ? !c.remove && was->value == c.value : c.remove)
            continue;
        // The roll-back writes the value back on a line of its own.
        if (was && !vlib::SmbValueWritable(was->value)) {
            VLOG_ERR("%s of %s holds a value that could not be put back: not changed", c.key.c_str(),
                     s.file.c_str());
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return false;
        }
        lines += vlib::JournalLine({"S", s.file, s.section, s.lock, s.timeout, c.key, was ? "1" : "0",
                                    was ? was->value : "", c.remove ? "0" : "1", c.remove ? "" : c.value});
        Apply(now, c);
    }
    return true;
}

int EditLocked(VLIB_CHANGE_SET &set, const SectionOf &s, const std::vector<vlib::SmbChange> &changes)
{
    std::vector<vlib::SmbSetting> now;
    int rc = vlib::SmbSectionRead(s.file.c_str(), s.section.c_str(), now);
    if (rc <= 0)
        return rc;
    std::string notes;
    if (!KeyNotes(now, changes, s, notes))
        return -1;
    if (!notes.empty() && !vlib::JournalAppend(set.journalFd, notes))
        return -1;
    rc = vlib::SmbSectionEdit(s.file.c_str(), s.section.c_str(), changes);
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

int vlib::ChangeSetSmbEdit(VLIB_CHANGE_SET *pSet, const char *szFile, const char *szSection,
                           unsigned int lockRequest, int timeoutSec, const std::vector<SmbChange> &changes)
{
    VLIB_CHECK_ARG(nullptr != pSet, -1);
    VLIB_CHECK_ARG(nullptr != szFile, -1);
    VLIB_CHECK_ARG(nullptr != szSection, -1);
    return ChangeSetStep(*pSet, [&] {
        LockHold held(lockRequest, timeoutSec);
        if (!held.ok)
            return -1;
        char lock[16];
        snprintf(lock, sizeof(lock), "%x", lockRequest);
        return EditLocked(*pSet, {szFile, szSection, lock, std::to_string(timeoutSec)}, changes);
    });
}
