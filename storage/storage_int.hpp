// Internal helpers of the storage library (not part of its C interface).
#ifndef VELM_STORAGE_INT_HPP
#define VELM_STORAGE_INT_HPP

#include <mntent.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/proc_capture.hpp"
#include "vlib/root.h"

namespace velm {

using vlib::HostPath;
using vlib::SysPath;

/* One entry of the kernel's mount table, the mount point in its SysPath form. */
struct MountEntry {
    std::string device;
    std::string dir;
    std::string type;
    std::string opts;
};

/* Reader of the rooted /proc/mounts through the C library's mount-table reader. */
class MountTable {
public:
    MountTable();
    ~MountTable();
    MountTable(const MountTable &) = delete;
    MountTable &operator=(const MountTable &) = delete;

    bool IsOpen() const { return fp_ != nullptr; }
    /* The next entry, aufs entries skipped; false at the end. */
    bool Next(MountEntry &entry);

private:
    FILE *fp_ = nullptr;
};

/* True when path equals dir or lies below it (whole components). */
bool PathAtOrBelow(std::string_view path, std::string_view dir);

using vlib::RunCapture;

/* Runs argv (argv[0] is the program's path) without a shell: standard input on the rooted
 * null device, standard output and error on fdOut, or on the null device when fdOut is -1.
 * Returns the exit status (0..255), or -1 when it could not be run or died by a signal;
 * *pRaw, when given, receives the wait status (-1 when there is none). */
int RunStatus(const std::vector<std::string> &argv, int fdOut = -1, int *pRaw = nullptr);

/* Opens a log file of the system (a rooted path) for a program's output, appended or
 * truncated, following no link; -1 when it cannot be opened. */
int OpenProgramLog(const char *szAbs, bool append);

/* Removes a host path and, for a folder, everything below it, following no link (a link
 * is removed itself, never what it points to). A missing path is no error. 0 / -1. */
int RemoveTree(const std::string &hostPath);

/* The first failure of a walk that goes on past it, kept aside while later calls change the
 * error record, and put back when the walk reports it. */
struct FirstError {
    int code = 0;
    const char *file = nullptr;
    int line = 0;
    /* Keeps the current record unless one is kept already (0x6C00 when it holds none). */
    void Keep()
    {
        if (code)
            return;
        code = VLIBCErrGet() ? VLIBCErrGet() : VELM_ERR_DISK_IO;
        file = VLIBCErrFileGet();
        line = VLIBCErrLineGet();
    }
    bool Kept() const { return code != 0; }
    /* Puts the kept record back; -1, the result of the walk that failed. */
    int Report() const
    {
        VLIBCErrSetEx(code, file, line);
        return -1;
    }
};

/* The lines of a program's output, line ends cut; an unterminated last line counts. */
std::vector<std::string> OutputLines(const std::string &output);

/* The entries "host*" of the rooted /sys/class/scsi_host/, sorted by name in byte order
 * (host10 before host2). false when the folder cannot be read. */
bool ScsiHostEntries(std::vector<std::string> &names);

/* The System V semaphore set of one semaphore at key (szWhat names it in the log): a new
 * one, made 0600 with its unit free, or the one standing there when this process's user
 * both made and owns it and it is closed to everyone else. Any other set there (another
 * user's, or one another user made and handed over) is removed, logged, and made anew. The
 * set's id, or -1 with errno. */
int SemSetGet(key_t key, const char *szWhat);

/* Takes the unit of the set semId (undone when the process ends), waiting at most seconds
 * (0: one try); signals do not end the wait early. 0, or -1 with errno (EAGAIN: the time
 * passed). */
int SemUnitTake(int semId, int seconds);

}  // namespace velm

#endif
