// The kernel's status file of one process, read by field name: kernels add and
// reorder fields, so line positions are not a stable format.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

// Lines are kept whole, label included, so that ParseAll can match and log them. The flags tell a
// field that never appeared.
struct StatusLines {
    std::string name, state, ppid, uid, gid;
    bool hasName = false, hasState = false, hasPpid = false, hasUid = false, hasGid = false;
};

void TakeField(const std::string &line, const char *szField, std::string &value, bool &has)
{
    size_t n = strlen(szField);
    // The label must stand at the start of the line, and the first match wins; later lines with
    // the same label are ignored.
    if (has || line.compare(0, n, szField) != 0)
        return;
    value = line;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    has = true;
}

// True means only that the file could be opened; ParseAll rejects the result when a field is
// absent.
bool ReadStatus(int pid, StatusLines &s)
{
    std::string path = vlib::rooted("/proc/" + std::to_string(pid) + "/status");
    vlib::FilePtr fp(fopen(path.c_str(), "re"));
    if (!fp)
        return false;
    std::string line;
    while (vlib::ReadLine(fp.get(), line)) {
        TakeField(line, "Name:", s.name, s.hasName);
        TakeField(line, "State:", s.state, s.hasState);
        TakeField(line, "PPid:", s.ppid, s.hasPpid);
        TakeField(line, "Uid:", s.uid, s.hasUid);
        TakeField(line, "Gid:", s.gid, s.hasGid);
    }
    return true;
}

bool ParseFailed(const char *szWhat, const std::string &line)
{
    // The recorded source line is the same for every field, so szWhat is what tells the failures
    // apart in the log.
    VLIBCErrSetEx(VLIB_ERR_PARSE, VLIB_SRC_FILE, __LINE__);
    VLOG_ERR("Fail to parse %s from %s[0x%04X %s:%d]", szWhat, line.c_str(), VLIBCErrGet(),
             VLIBCErrFileGet(), VLIBCErrLineGet());
    return false;
}

// Copied as text and not with %s of sscanf, which would stop at a blank: "Name:\tmy prog" gives
// "my prog". A name too long for the field is cut.
bool ParseName(const std::string &line, VLIB_PROC_INFO *p)
{
    const char *szText = line.c_str() + strlen("Name:");
    while (*szText == '\t' || *szText == ' ')
        szText++;
    if (!*szText)
        return ParseFailed("Name", line);
    snprintf(p->name, sizeof(p->name), "%s", szText);
    return true;
}

bool ParseAll(const StatusLines &s, VLIB_PROC_INFO *p)
{
    if (!s.hasName || !s.hasState || !s.hasPpid || !s.hasUid || !s.hasGid) {
        VLIB_ERR(VLIB_ERR_PARSE);
        return false;
    }
    if (!ParseName(s.name, p))
        return false;
    // Only the letter is kept: "State:\tS (sleeping)" gives 'S'.
    if (sscanf(s.state.c_str(), "State:\t%c", &p->state) != 1)
        return ParseFailed("State", s.state);
    if (sscanf(s.ppid.c_str(), "PPid:\t%d", &p->ppid) != 1)
        return ParseFailed("PPid", s.ppid);
    // The numbers are the real, effective, saved and filesystem ids. Starred ones are skipped and
    // not counted, hence 2: "Uid:\t1000\t0\t0\t0" gives uid 1000 and euid 0. The Gid line works
    // alike.
    if (sscanf(s.uid.c_str(), "Uid:\t%d\t%d\t%*d\t%*d", &p->uid, &p->euid) != 2)
        return ParseFailed("Uid", s.uid);
    if (sscanf(s.gid.c_str(), "Gid:\t%d\t%d\t%*d\t%*d", &p->gid, &p->egid) != 2)
        return ParseFailed("Gid", s.gid);
    return true;
}

}  // namespace

// On success the caller owns the record and releases it with VLIBCProcInfoFree. On failure the
// record is freed here and *ppInfo is left as it was.
static int VLIBCProcGetByPidBody(int pid, VLIB_PROC_INFO **ppInfo)
{
    if (pid <= 0 || !ppInfo) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    VLIB_PROC_INFO *p = (VLIB_PROC_INFO *)calloc(1, sizeof(*p));
    if (!p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    p->pid = pid;
    StatusLines s;
    // A process that has ended has no status file, so it is reported with the same code as a
    // malformed one.
    if (!ReadStatus(pid, s)) {
        VLIB_ERR(VLIB_ERR_PARSE);
        free(p);
        return -1;
    }
    if (!ParseAll(s, p)) {
        free(p);
        return -1;
    }
    *ppInfo = p;
    return 0;
}

int VLIBCProcGetByPid(int pid, VLIB_PROC_INFO **ppInfo)
{
    return vlib::NoThrow([&] { return VLIBCProcGetByPidBody(pid, ppInfo); });
}
