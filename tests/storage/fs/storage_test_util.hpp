// Helpers of the storage tests: mount-table views, disk images built byte by byte.
#ifndef VELM_STORAGE_TEST_UTIL_HPP
#define VELM_STORAGE_TEST_UTIL_HPP

#include <stdint.h>

#include <string>
#include <vector>

#include "sandbox.hpp"

namespace storagetest {

struct Mount {
    std::string device, dir, type, opts;
};

/* Writes the sandbox's /proc/mounts from the entries, in order. */
inline void WriteMounts(const velmtest::Sandbox &sb, const std::vector<Mount> &mounts)
{
    std::string text;
    for (const Mount &m : mounts)
        text += m.device + " " + m.dir + " " + m.type + " " + m.opts + " 0 0\n";
    sb.Write("/proc/mounts", text);
}

/* A byte image with explicit little- and big-endian writers. */
class Image {
public:
    explicit Image(size_t size) : bytes_(size, 0) {}
    void Le16(size_t off, uint16_t v)
    {
        bytes_.at(off) = (uint8_t)v;
        bytes_.at(off + 1) = (uint8_t)(v >> 8);
    }
    void Le32(size_t off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.at(off + i) = (uint8_t)(v >> (8 * i));
    }
    void Be16(size_t off, uint16_t v)
    {
        bytes_.at(off) = (uint8_t)(v >> 8);
        bytes_.at(off + 1) = (uint8_t)v;
    }
    void Text(size_t off, const std::string &s)
    {
        for (size_t i = 0; i < s.size(); ++i)
            bytes_.at(off + i) = (uint8_t)s[i];
    }
    std::string Data() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace storagetest

#endif
