// An ext4 file system of 16 MB on a loop device, mounted at a folder of the sandbox for the
// life of the holder, so that attributes and companions meet a real ext4.
#ifndef VELM_TEST_EA_EXT4_HPP
#define VELM_TEST_EA_EXT4_HPP

#include <errno.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace velmtest {

class Ext4Image {
public:
    Ext4Image() = default;
    ~Ext4Image();
    Ext4Image(const Ext4Image &) = delete;
    Ext4Image &operator=(const Ext4Image &) = delete;
    /* Makes the image file and mounts it at dir (host paths); false with Why() set. */
    bool Mount(const std::string &image, const std::string &dir);
    const std::string &Why() const { return why_; }

private:
    std::string dir_;
    std::string why_;
};

}  // namespace velmtest

#endif
