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

}  // namespace velmtest

#endif
