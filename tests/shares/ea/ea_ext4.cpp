/*
 * Builds a blank ext4 image and loop-mounts it for tests that need a real file system. Mount first
 * gives the process its own mount namespace, then sizes the image file, formats it and mounts it
 * through Run, which turns a tool's exit into an int. A failing step leaves its reason in why_;
 * only full success sets dir_, which the destructor reads to decide whether to unmount.
 */
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ea_ext4.hpp"

namespace {

int Run(const std::vector<const char *> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const char *a : argv)
            args.push_back(const_cast<char *>(a));
        args.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(args[0], args.data());
        // Reached only when execvp fails, so a missing tool gives a non-zero result like a failing
        // one.
        _exit(127);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool velmtest::Ext4Image::Mount(const std::string &image, const std::string &dir)
{
    // The mount stays inside a mount namespace of this test process alone.
    static bool privateNamespace = false;
    if (!privateNamespace) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("no mount namespace of our own: ") + strerror(errno);
            return false;
        }
        privateNamespace = true;
    }
    if (truncate(image.c_str(), 0) != 0 && errno != ENOENT) {
        why_ = "cannot reset the image";
        return false;
    }
    FILE *fp = fopen(image.c_str(), "w");
    if (!fp || ftruncate(fileno(fp), 16 << 20) != 0) {
        if (fp)
            fclose(fp);
        why_ = "cannot make the image file";
        return false;
    }
    fclose(fp);
    if (Run({"mkfs.ext4", "-q", "-F", image.c_str()}) != 0) {
        why_ = "mkfs.ext4 failed";
        return false;
    }
    if (Run({"mount", "-o", "loop", image.c_str(), dir.c_str()}) != 0) {
        why_ = "no loop device to mount an ext4 image on";
        return false;
    }
    dir_ = dir;
    return true;
}

velmtest::Ext4Image::~Ext4Image()
{
    // MNT_DETACH lets the unmount go through while files below are still open.
    if (!dir_.empty())
        umount2(dir_.c_str(), MNT_DETACH);
}
