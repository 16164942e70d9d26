/*
 * Collects the space builds in progress from the files their builders leave in /tmp/space.
 * BuildFileGet opens the folder and sets up one hash and one key list that serve all entries;
 * ReadEntry filters each name, drops files of dead builders and parses the rest, and Record turns
 * the parsed keys into a SPACE_BUILD that joins the caller's list. The result is complete or
 * nothing: on failure the list is freed and the caller's pointer is null again.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "velm/space.h"
#include "velm/space_meta.h"
#include "vlib/error.h"
#include "vlib/kvkeys.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/strutil.h"
#include "vlib/walk.hpp"

namespace {

const char *const kKeys[] = {"pid",          "path",         "space_type",       "device_type",
                             "step",         "build_task",   "is_add_spare",     "pool_path",
                             "building_devices", "disks",    "raid_level",       "reuse_space_id",
                             "target_space_path"};

struct Maps {
    PVLIB_SZHASH hash = nullptr;
    PVLIB_SZLIST keys = nullptr;
    ~Maps()
    {
        VLIBCSzHashFree(hash);
        VLIBCSzListFree(keys);
    }
};

// "space_building_<pid>_<seq>" and nothing else.
bool ParseName(const char *name, int &pid, int &seq)
{
    // %n stores the characters consumed but does not count in the result, so 2 means both numbers
    // were read. For "space_building_120_3" used is 20 and name[20] is the NUL;
    // "space_building_120_3.tmp" stops at the dot and is refused.
    int used = 0;
    return sscanf(name, "space_building_%d_%d%n", &pid, &seq, &used) == 2 &&
           name[used] == '\0';
}

// An absent key reads as 0, and so does a value that does not start with a number.
int Number(const VLIB_SZHASH *hash, const char *key)
{
    const char *v = VLIBCSzHashGetValue(hash, key);
    return v ? (int)strtol(v, nullptr, 10) : 0;
}

// An absent key gives an empty string; a value too long for the field is cut to width - 1
// characters.
void Text(const VLIB_SZHASH *hash, const char *key, char *field, size_t width)
{
    const char *v = VLIBCSzHashGetValue(hash, key);
    snprintf(field, width, "%s", v ? v : "");
}

// An absent key is no error and leaves the list as it was allocated; only a failed split makes the
// record unusable.
bool Items(const VLIB_SZHASH *hash, const char *key, PVLIB_SZLIST *ppList)
{
    const char *v = VLIBCSzHashGetValue(hash, key);
    if (v && VLIBCStrTok(v, ",", ppList) < 0) {
        VLOG(LOG_DEBUG, "Failed to VLIBCStrTok, val='%s'", v);
        return false;
    }
    return true;
}

// The sequence number comes from the file name, the other fields from the file's keys. The caller
// owns the returned record until it is inserted in a list.
SPACE_BUILD *Record(const VLIB_SZHASH *hash, int seq)
{
    SPACE_BUILD *b = VELMSpaceBuildFileObjectAlloc();
    if (!b) {
        VLOG(LOG_DEBUG, "Failed to alloc space building object, errno=%m");
        return nullptr;
    }
    b->pid = Number(hash, "pid");
    b->seq = seq;
    b->spaceType = Number(hash, "space_type");
    b->devType = Number(hash, "device_type");
    b->step = Number(hash, "step");
    b->buildTask = Number(hash, "build_task");
    b->raidLevel = Number(hash, "raid_level");
    b->isAddSpare = Number(hash, "is_add_spare");
    Text(hash, "path", b->szPath, sizeof(b->szPath));
    Text(hash, "pool_path", b->szPoolPath, sizeof(b->szPoolPath));
    Text(hash, "reuse_space_id", b->szReuseSpaceId, sizeof(b->szReuseSpaceId));
    Text(hash, "target_space_path", b->szTargetSpacePath, sizeof(b->szTargetSpacePath));
    if (!Items(hash, "building_devices", &b->pBuildingDevs) || !Items(hash, "disks", &b->pDisks)) {
        // The list function also frees a single record, because a new one has a null pNext.
        VELMSpaceBuildListFree(b);
        return nullptr;
    }
    return b;
}

// One entry of /tmp/space. Only a file of this system (the superuser's, of one name, closed
// to others) is a build file; one of a builder that is gone is deleted; one that went
// meanwhile or is not ours is passed over. A live builder's file that cannot be opened or
// read, or holds no key, fails the call: the space it builds would be missing and its
// disks would read as free.
bool ReadEntry(int dirFd, const char *name, Maps &maps, SPACE_BUILD **ppList)
{
    int pid = 0, seq = 0;
    if (!ParseName(name, pid, seq))
        return true;
    vlib::UniqueFd fd(vlib::OursOpenAt(dirFd, name, O_RDONLY));
    // The error code tells two failures apart. Anything but VLIB_ERR_OPEN means the entry is not
    // ours and is skipped; a plain open failure is held back until the builder's pid has been
    // looked at.
    if (!fd.Ok() && VLIBCErrGet() != VLIB_ERR_OPEN) {
        VLOG(LOG_DEBUG, "%s is no build file", name);
        return true;
    }
    // This comes before the descriptor is tested, so a dead builder's file is deleted even when it
    // could not be opened, and does not fail the call.
    if (!VLIBCProcPidAlive(pid)) {
        unlinkat(dirFd, name, 0);
        return true;
    }
    if (!fd.Ok()) {
        VLOG(LOG_DEBUG, "Failed to alloc open /tmp/space/%s, errno=%m", name);
        return false;
    }
    // The keys are read through the descriptor's path and not by name, so the file parsed is the
    // one opened above.
    std::string file = vlib::FdPath(fd.Get());
    // The hash still holds the previous entry's keys. Without clearing it, a key missing from this
    // file would take the value of another build.
    maps.hash = VLIBCSzHashClear(maps.hash);
    if (!maps.hash || VLIBCFileGetKeys(file.c_str(), maps.keys, &maps.hash, "=") <= 0) {
        VLOG(LOG_DEBUG, "Failed to alloc open /tmp/space/%s, errno=%m", name);
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return false;
    }
    SPACE_BUILD *b = Record(maps.hash, seq);
    if (!b)
        return false;
    VELMSpaceBuildInsert(ppList, b);
    return true;
}

int BuildFileGet(SPACE_BUILD **ppList)
{
    /* The folder must be this system's: whoever else makes /tmp/space supplies nothing. */
    vlib::UniqueFd dirFd(vlib::TmpOpen(SPACE_TMP_FOLDER, O_RDONLY | O_DIRECTORY));
    if (!dirFd.Ok()) {
        // No folder means no build files, which is success with an empty list.
        if (errno == ENOENT)
            return 0;
        VLOG(LOG_DEBUG, "Failed to access /tmp/space, errno=%m");
        return -1;
    }
    Maps maps;
    maps.hash = VLIBCSzHashAlloc(1024);
    maps.keys = VLIBCSzListAlloc(1024);
    // A push that fails leaves fewer items than kKeys has, and the count test below turns that
    // into an error.
    for (const char *key : kKeys)
        if (maps.keys && VLIBCSzListPush(&maps.keys, key) < 0)
            break;
    if (!maps.hash || !maps.keys || maps.keys->nItem != (int)(sizeof(kKeys) / sizeof(kKeys[0]))) {
        VLOG(LOG_DEBUG, "Failed to alloc hash, velm_err = 0x%X", VLIBCErrGet());
        return -1;
    }
    DIR *d = fdopendir(dirFd.Get());
    if (!d) {
        VLIB_ERR(VLIB_ERR_OPEN);
        VLOG(LOG_DEBUG, "Failed to alloc open dir %s, errno=%m", "/tmp/space");
        return -1;
    }
    // The directory stream now owns the descriptor and closedir will close it; keeping it here
    // would close it twice.
    dirFd.Release();
    bool ok = true;
    // readdir returns null both at the end and on an error, and only errno tells which. It is
    // cleared before each call because the work on an entry may set it.
    errno = 0;
    while (struct dirent *ent = readdir(d)) {
        if (strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0 &&
            !(ok = ReadEntry(dirfd(d), ent->d_name, maps, ppList)))
            break;
        errno = 0;
    }
    if (ok && errno != 0) {
        VLOG(LOG_DEBUG, "Failed to read dir %s, errno=%m", "/tmp/space");
        VLIB_ERR(VLIB_ERR_READ);
        ok = false;
    }
    closedir(d);
    if (!ok) {
        // Records gathered so far are dropped, since a partial list would make the disks of the
        // other builds look free.
        VELMSpaceBuildListFree(*ppList);
        *ppList = nullptr;
        return -1;
    }
    return 0;
}

}  // namespace

int VELMSpaceBuildFileGet(SPACE_BUILD **ppList)
{
    // The list must start out empty: a failure frees all of it, which would take records the
    // caller already had.
    if (!ppList || *ppList) {
        VLOG(LOG_DEBUG, "Parameter error");
        return -1;
    }
    try {
        return BuildFileGet(ppList);
    } catch (const std::bad_alloc &) {
        VELMSpaceBuildListFree(*ppList);
        *ppList = nullptr;
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
