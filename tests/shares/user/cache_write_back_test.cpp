// The keyed caches (users, groups, shares) are built in memory and written back and synced
// as their files close: a rebuild whose write-back fails (a disk error on the sync) made
// no cache, so it fails and the live files stay as they were.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <string>

#include "../share/share_fixture.hpp"
#include "velm/group.h"
#include "velm/share.h"
#include "velm/user.h"
#include "vlib/error.h"

namespace {

/* Syncs of files whose path holds gFailPart fail with EIO from the gFailFrom-th call on. */
const char *gFailPart = nullptr;
int gSyncCalls = 0, gFailFrom = 0;

bool SyncFails(int fd)
{
    if (!gFailPart)
        return false;
    char link[64], path[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n < 0)
        return false;
    path[n] = '\0';
    if (!strstr(path, gFailPart) || ++gSyncCalls < gFailFrom)
        return false;
    errno = EIO;
    return true;
}

}  // namespace

extern "C" int fsync(int fd)
{
    if (SyncFails(fd))
        return -1;
    using Fn = int (*)(int);
    static Fn real = (Fn)dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    if (SyncFails(fd))
        return -1;
    using Fn = int (*)(int);
    static Fn real = (Fn)dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}

namespace {

struct Rebuild {
    const char *name;
    const char *tmpPart;  // in the path of the files the rebuild makes
    const char *liveDir;
    const char *livePrefix;
    int (*run)();
};

void PrintTo(const Rebuild &r, std::ostream *os)
{
    *os << r.name;
}

const Rebuild kRebuilds[] = {
    {"users", ".db.user.tmp", "/tmp", ".db.user", [] { return VELMUserDBRebuild(); }},
    {"groups", ".db.group.tmp", "/tmp", ".db.group", [] { return VELMGroupDBRebuild(); }},
    {"shares", ".db.velmshare.tmp", "/tmp", ".db.velmshare", [] { return VELMShareDBRebuild(); }},
};

class CacheWriteBack : public velmtest::Shares, public ::testing::WithParamInterface<Rebuild> {
protected:
    ~CacheWriteBack() override { gFailPart = nullptr; }
    /* The bytes of every live file of the cache. */
    std::map<std::string, std::string> Live() const
    {
        std::map<std::string, std::string> files;
        const Rebuild &r = GetParam();
        for (const std::string &name : box.List(r.liveDir))
            if (name.rfind(r.livePrefix, 0) == 0 && name.find(".tmp") == std::string::npos)
                files[name] = box.Read(std::string(r.liveDir) + "/" + name);
        return files;
    }
};

/* Every sync of the new files fails in turn, the later ones first left to succeed: each run
 * whose write-back failed fails and leaves the live files byte for byte; once no sync fails,
 * the rebuild succeeds. */
TEST_P(CacheWriteBack, ARebuildWhoseWriteBackFailsReplacesNothing)
{
    const Rebuild &r = GetParam();
    Conf("[global]\n\tworkgroup = W\n[docs]\n\tpath = /volume1/docs\n");
    ASSERT_EQ(0, r.run()) << std::hex << VLIBCErrGet();
    const auto before = Live();
    ASSERT_FALSE(before.empty());
    Conf("[global]\n\tworkgroup = W\n[docs]\n\tpath = /volume1/docs\n[more]\n\tpath = /volume1/more\n");
    int closesFailed = 0;
    for (gFailFrom = 1; gFailFrom < 64; gFailFrom++) {
        SCOPED_TRACE(gFailFrom);
        log.Clear();
        gSyncCalls = 0;
        gFailPart = r.tmpPart;
        const int ret = r.run();
        gFailPart = nullptr;
        if (gSyncCalls < gFailFrom) {
            EXPECT_EQ(0, ret) << "no sync failed";
            break;
        }
        closesFailed += Logged("db->close failed");
        EXPECT_EQ(-1, ret);
        EXPECT_EQ(before, Live());
    }
    EXPECT_GT(closesFailed, 0) << "a write-back at a close failed at least once";
    EXPECT_LT(gFailFrom, 64);
}

INSTANTIATE_TEST_SUITE_P(Caches, CacheWriteBack, ::testing::ValuesIn(kRebuilds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
