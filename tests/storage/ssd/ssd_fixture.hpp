// A sandbox for the SSD cache functions: the simulated md arrays and fake mdadm of the RAID
// tests, the stand-in flash-cache library linked in at /lib/libvelmflashcache.so, and
// helpers over the stand-in's state, journal and failure files (see its source).
#ifndef VELM_TEST_SSD_FIXTURE_HPP
#define VELM_TEST_SSD_FIXTURE_HPP

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../raid/raid_fixture.hpp"
#include "velm/fcache.h"
#include "velm/ssd.h"
#include "vlib/error.h"

namespace ssdtest {

/* Links a build of the stand-in in. A link, not a copy: the library stays loaded for the
 * life of the process, and the loader would take a copy whose inode number a deleted
 * earlier copy had for that library. */
inline void PlaceFlashCacheLibrary(const velmtest::Sandbox &sb, bool lacking = false)
{
    sb.Mkdir("/lib");
    unlink(sb.Path(FCACHE_LIB_PATH).c_str());
    ASSERT_EQ(symlink(lacking ? VELM_FCACHE_STANDIN_LACKING : VELM_FCACHE_STANDIN, sb.Path(FCACHE_LIB_PATH).c_str()),
              0);
}

class SsdTest : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        RaidTest::SetUp();
        const char *old = getenv("VELM_ROOT");
        hadRoot_ = old != nullptr;
        oldRoot_ = old ? old : "";
        // The stand-in finds its files under the root the appliance's programs see.
        setenv("VELM_ROOT", sb.Root().c_str(), 1);
        sb.Mkdir("/.fcache");
    }
    void TearDown() override
    {
        if (hadRoot_)
            setenv("VELM_ROOT", oldRoot_.c_str(), 1);
        else
            unsetenv("VELM_ROOT");
        RaidTest::TearDown();
    }

    void PlaceLibrary(bool lacking = false) const { PlaceFlashCacheLibrary(sb, lacking); }
    void State(const std::string &lines) const { sb.Write("/.fcache/state", lines); }
    void Fail(const std::string &symbol) const { sb.Write("/.fcache/fail", symbol + "\n"); }
    std::vector<std::string> Journal() const
    {
        std::vector<std::string> lines;
        std::string text = sb.Read("/.fcache/journal");
        for (size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
            lines.push_back(text.substr(pos, nl - pos));
        return lines;
    }
    /* /proc/meminfo with these figures in KiB. */
    void Memory(uint64_t total, uint64_t free, uint64_t buffers, uint64_t cached) const
    {
        sb.Write("/proc/meminfo", "MemTotal:       " + std::to_string(total) + " kB\nMemFree:        " +
                                      std::to_string(free) + " kB\nMemAvailable:   " + std::to_string(free) +
                                      " kB\nBuffers:        " + std::to_string(buffers) + " kB\nCached:         " +
                                      std::to_string(cached) + " kB\n");
    }

private:
    bool hadRoot_ = false;
    std::string oldRoot_;
};

}  // namespace ssdtest

#endif
