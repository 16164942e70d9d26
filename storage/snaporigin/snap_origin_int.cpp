/*
 * Builds the device-mapper table of a snapshot origin and runs dmsetup. SnapOriginTable turns a
 * device name and its size into a one-line table, which the caller places in a DmsetupRun;
 * SnapOriginDmsetup feeds it to the child as standard input and waits for the exit status.
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_child.hpp"
#include "vlib/proc_spawn.hpp"
#include "platform/blockdev.h"
#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

/* Sectors of the device: BLKGETSIZE64, else BLKGETSIZE; 0 when neither answers. */
unsigned long long DeviceSectors(const char *szDevice)
{
    int fd = open(vlib::HostPath(szDevice).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint64_t bytes = 0;
    unsigned long sectors = 0;
    unsigned long long result = 0;
    // Division drops a partial sector, so the table never reaches past the device's end: 1,000,000
    // bytes give 1953 sectors.
    if (PLATBlockDevSize64(fd, &bytes) == 0)
        result = bytes / 512;
    else if (PLATBlockDevSectors(fd, &sectors) == 0)
        result = sectors;
    close(fd);
    return result;
}

/* A read end holding the whole text (written before the child exists, so nothing can
 * block or raise SIGPIPE), or the null device. -1 on failure. */
int InputFd(const std::string &text)
{
    if (text.empty())
        return open(vlib::rooted("/dev/null").c_str(), O_RDONLY | O_CLOEXEC);
    int fds[2];
    // The limit keeps the text within what an empty pipe can hold, as no reader is running yet.
    if (text.size() > 4096 || pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    bool ok = write(fds[1], text.data(), text.size()) == (ssize_t)text.size();
    // Without this close the reader would never see end of file after the text.
    close(fds[1]);
    if (!ok) {
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

}  // namespace

// Renders the run as one line for log messages, cutting the table at its first newline.
std::string velm::DmsetupRun::Text() const
{
    std::string text = kDmsetup;
    for (const std::string &a : args)
        text += " " + a;
    if (!table.empty())
        text += " < " + table.substr(0, table.find('\n'));
    return text;
}

int velm::SnapOriginDmsetup(const DmsetupRun &run)
{
    std::vector<std::string> argv{vlib::rooted(kDmsetup)};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    // These pointers refer to the strings in argv, which must stay unchanged until Spawn returns.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int in = InputFd(run.table);
    if (in < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    vlib::SpawnSetup setup;
    setup.in = in;
    vlib::SigchldWaitable waitable;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, args[0], args.data(), setup);
    close(in);
    int status = 0;
    // The order matters: the wait needs a started child, and status means something only after it.
    // Death by a signal counts as failure too.
    if (err != 0 || vlib::WaitRetry(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return 0;
}

int velm::SnapOriginTable(const char *szDevice, std::string &table)
{
    for (const char *p = szDevice; *p; ++p) {
        // Blanks separate table fields and a newline ends the entry, so either one in the name
        // would alter the table. The cast lets bytes from 0x80 up pass.
        if ((unsigned char)*p <= ' ' || *p == 0x7f) {
            VLOG_ERR("Bad device name [%s]", szDevice);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
    }
    unsigned long long sectors = DeviceSectors(szDevice);
    if (sectors == 0) {
        VLOG_ERR("Failed to get size of device [%s]", szDevice);
        VLIB_ERR(VLIB_ERR_IO);
        return -1;
    }
    char line[512];
    // Start, length, target type and device: 1 GiB on /dev/sdx gives "0 2097152 snapshot-origin
    // /dev/sdx".
    int n = snprintf(line, sizeof(line), "0 %llu snapshot-origin %s\n", sectors, szDevice);
    if (n < 0 || n >= (int)sizeof(line)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    table = line;
    return 0;
}

int velm::SnapOriginBadParams()
{
    VLOG_ERR("bad parameters");
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return -1;
}
