// The lock files of the services library's own (the crontab's, the task scheduler's): only
// root may open them, so no other user can take their flock and hold every writer.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "planted.hpp"
#include "sandbox.hpp"
#include "services_int.hpp"

namespace {

TEST(CrontabLock, LockFileIsClosedToOthersEvenWhenFoundReadable)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp/lock");
    for (bool left : {false, true}) {
        SCOPED_TRACE(left ? "a readable file left by an older version" : "a new file");
        const std::string lock = sb.Path("/tmp/lock/lock_crontab");
        unlink(lock.c_str());
        if (left)
            sb.Write("/tmp/lock/lock_crontab", "", 0644);
        {
            velm::CrontabLock held;
            ASSERT_TRUE(held.Held());
            struct stat st;
            ASSERT_EQ(lstat(lock.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(st.st_uid, 0u);
        }
        // Another user can open it no more, so can hold no flock on it.
        velmtest::PlantAsOther([&] {
            int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW);
            return fd < 0 && errno == EACCES;
        });
        velm::CrontabLock again;
        EXPECT_TRUE(again.Held());
    }
}

}  // namespace
