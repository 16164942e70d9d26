// The database folder of a service is made below "@database", a folder the service user owns:
// that user exchanging each folder made with a link to root's file, in a loop, never gets the
// file (or anything else outside) given to them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "placement_fixture.hpp"
#include "planted_others.hpp"

namespace {

using placementtest::Placement;

TEST_F(Placement, ExchangeLoopWhileTheDatabaseFolderIsMade)
{
    box.Mkdir("/volume1/@database");
    ASSERT_EQ(chown(box.Path("/volume1/@database").c_str(), velmtest::kOtherUser, 100), 0);
    box.Write("/etc/victim", "root's own\n", 0600);
    const velmtest::HostFileState before = velmtest::StateOf(box.Path("/etc/victim"));
    VELM_SERVICE_INFO mysql = Row(VELM_SERVICE_MYSQL);
    const std::string at = box.Path("/volume1/@database/mysql");
    int calls = 0, made = 0;
    {
        velmtest::NewEntrySwapper swapper(at, box.Path("/etc/victim"));
        // Half a second at least, and on a loaded machine until the swapper has had its turn.
        double end = velmtest::MonotonicSeconds() + 0.5, last = end + 10;
        for (double now; (now = velmtest::MonotonicSeconds()) < end || (swapper.Swaps() == 0 && now < last);) {
            unlinkat(AT_FDCWD, at.c_str(), AT_REMOVEDIR);
            unlinkat(AT_FDCWD, at.c_str(), 0);
            if (VELMServiceVolumeSet(&mysql, "/volume1/@database/mysql") == 0)
                made++;
            calls++;
        }
        EXPECT_GT(swapper.Swaps(), 0);
    }
    EXPECT_GT(calls, 10);
    EXPECT_GT(made, 0) << "of " << calls << ": " << log.All();
    EXPECT_EQ(velmtest::StateOf(box.Path("/etc/victim")), before);
}

}  // namespace
