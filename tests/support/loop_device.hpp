// Real loop devices for tests that need a block device of the kernel.
#ifndef VELM_TEST_LOOP_DEVICE_HPP
#define VELM_TEST_LOOP_DEVICE_HPP

#include <string>

namespace velmtest {

/* The text with the current errno's message after it. */
std::string Why(const std::string &what);

// A loop device over the image that clears itself once it is neither mounted nor open,
// so not even a crash of this process leaves it attached.
struct Loop {
    int fd = -1;
    std::string dev, mnt;
    Loop() = default;
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;
    /* Unmounts mnt when set, then detaches the device. */
    ~Loop();
};

/* Attaches a free loop device to the image (false with the reason in why). */
bool AttachLoop(const std::string &image, Loop &loop, std::string &why);

/* Gives this process a mount table of its own (made private), so a mount made by a test
 * cannot outlive it nor reach the machine. False with the reason in why. */
bool PrivateMounts(std::string &why);

/* Makes an ext4 image of bytes at image, attaches it and mounts it at the host folder mnt
 * (in a mount table of the process's own). False with the reason in why: the caller skips. */
bool MountExt4Image(const std::string &image, unsigned long long bytes, const std::string &mnt, Loop &loop,
                    std::string &why);

/* The same with a vfat image (the kernel must have vfat, and mkfs.vfat be installed). */
bool MountVfatImage(const std::string &image, unsigned long long bytes, const std::string &mnt, Loop &loop,
                    std::string &why);

}  // namespace velmtest

#endif
