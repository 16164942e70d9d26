/*
 * Gives a test a real file system inside an image file. MountImage first checks what the machine
 * offers, then moves the process into its own mount namespace, makes the image, attaches it to a
 * loop device and mounts it; each refusal leaves its reason in why. The Loop object collects what
 * was acquired, and its destructor undoes it in reverse.
 */
#include "loop_device.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

namespace velmtest {

// Call this straight after the failure, before another call changes errno.
std::string Why(const std::string &what)
{
    return what + ": " + strerror(errno);
}

Loop::~Loop()
{
    // The mount goes first because it keeps the loop device in use. MNT_DETACH lets the unmount
    // succeed even while a file on it is still open.
    if (!mnt.empty())
        umount2(mnt.c_str(), MNT_DETACH);
    if (fd >= 0) {
        ioctl(fd, LOOP_CLR_FD, 0);
        close(fd);
    }
}

bool AttachLoop(const std::string &image, Loop &loop, std::string &why)
{
    int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (ctl < 0) {
        why = Why("loop devices are not available here (/dev/loop-control)");
        return false;
    }
    int img = open(image.c_str(), O_RDWR | O_CLOEXEC);
    bool ok = false;
    // This text counts only if img is negative, as the loop is then skipped. After a success why
    // is not cleared, so callers must go by the return value.
    why = Why("the image cannot be opened");
    // Another process may take the free device first: ask again.
    for (int attempt = 0; img >= 0 && !ok && attempt < 8; ++attempt) {
        int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) {
            why = Why("no free loop device");
            break;
        }
        std::string dev = "/dev/loop" + std::to_string(n);
        int fd = open(dev.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            why = Why("cannot open " + dev);
            break;
        }
        if (ioctl(fd, LOOP_SET_FD, img) != 0) {
            why = Why("cannot attach " + dev);
            close(fd);
            if (errno == EBUSY)
                continue;
            break;
        }
        struct loop_info64 info;
        memset(&info, 0, sizeof(info));
        // The kernel detaches the device at its last close, even when the test is killed before
        // the destructor runs. The zeroed fields mean no offset and no size limit.
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(fd, LOOP_SET_STATUS64, &info) != 0) {
            why = Why("cannot make " + dev + " clear itself");
            ioctl(fd, LOOP_CLR_FD, 0);
            close(fd);
            break;
        }
        // Filled in only when both steps worked, so a failed attempt leaves the destructor nothing
        // to undo.
        loop.fd = fd;
        loop.dev = dev;
        ok = true;
    }
    if (img >= 0)
        close(img);
    close(ctl);
    return ok;
}

bool PrivateMounts(std::string &why)
{
    if (unshare(CLONE_NEWNS) != 0) {
        why = Why("no mount namespace of its own for the test");
        return false;
    }
    // A new namespace can still share mount events with the one it was copied from; making the
    // whole tree private stops the test's mounts from showing up outside.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = Why("mounts cannot be made private to the test");
        return false;
    }
    return true;
}

namespace {

bool KernelHas(const std::string &fsType)
{
    FILE *fp = fopen("/proc/filesystems", "r");
    if (!fp)
        return false;
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof(line), fp)) {
        // Lines read "nodev<tab>proc" or "<tab>ext4", so the name follows the last tab. fgets
        // keeps the newline, and comparing with it demands the whole name. A file system whose
        // module is not loaded is not listed and counts as absent.
        const char *name = strrchr(line, '\t');
        found = name && std::string(name + 1) == fsType + "\n";
    }
    fclose(fp);
    return found;
}

/* Makes an image of the file system with the mkfs program, attaches and mounts it. */
bool MountImage(const std::string &image, unsigned long long bytes, const std::string &mnt,
                const std::string &fsType, const std::string &mkfs, Loop &loop, std::string &why)
{
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
        why = "loop devices and mount need the superuser and /dev/loop-control";
        return false;
    }
    if (!KernelHas(fsType)) {
        why = "the kernel here has no " + fsType + " file system";
        return false;
    }
    std::string tool = mkfs.substr(0, mkfs.find(' '));
    if (system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
        why = tool + " is not installed";
        return false;
    }
    // Done after the checks above, since the process stays in the new namespace from here on.
    if (!PrivateMounts(why))
        return false;
    int fd = open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // The length set here is the size mkfs finds; the file starts out sparse.
    bool sized = fd >= 0 && ftruncate(fd, (off_t)bytes) == 0;
    if (fd >= 0)
        close(fd);
    std::string cmd = mkfs + " '" + image + "' >/dev/null 2>&1";
    if (!sized || system(cmd.c_str()) != 0) {
        why = "the " + fsType + " image cannot be made";
        return false;
    }
    if (!AttachLoop(image, loop, why))
        return false;
    if (mount(loop.dev.c_str(), mnt.c_str(), fsType.c_str(), 0, nullptr) != 0) {
        why = Why("mounting a loop device is refused here");
        return false;
    }
    // Set only after the mount worked; until then the destructor just detaches the device.
    loop.mnt = mnt;
    return true;
}

}  // namespace

bool MountExt4Image(const std::string &image, unsigned long long bytes, const std::string &mnt, Loop &loop,
                    std::string &why)
{
    return MountImage(image, bytes, mnt, "ext4", "mkfs.ext4 -q -F", loop, why);
}

bool MountVfatImage(const std::string &image, unsigned long long bytes, const std::string &mnt, Loop &loop,
                    std::string &why)
{
    return MountImage(image, bytes, mnt, "vfat", "mkfs.vfat", loop, why);
}

}  // namespace velmtest
