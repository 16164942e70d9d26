#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "sandbox.hpp"
#include "velm/disk.h"

using velmtest::Sandbox;

namespace {

// The RAID answer is kept for the life of the process, so each model is asked in a child
// of its own; the child reports the first check that failed as its exit status.
int InChild(const std::function<int()> &body)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StorageDiskSysDevicePathGet, RaidModelUsesTheSystemArray)
{
    Sandbox sb;
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"yes\"\n");
    EXPECT_EQ(InChild([] {
                  char dev[32];
                  if (VELMDiskSysDevicePathGet(dev, sizeof(dev)) != 0)
                      return 1;
                  return std::string(dev) == "/dev/md0" ? 0 : 2;
              }),
              0);
}

TEST(StorageDiskSysDevicePathGet, ModelWithoutRaidUsesTheFirstPartition)
{
    Sandbox sb;
    sb.Write("/etc.defaults/velminfo.conf", "supportraid=\"no\"\n");
    EXPECT_EQ(InChild([] {
                  char dev[32];
                  if (VELMDiskSysDevicePathGet(dev, sizeof(dev)) != 0)
                      return 1;
                  if (std::string(dev) != "/dev/sda1")
                      return 2;
                  velmtest::LogCapture log;
                  if (VELMDiskSysDevicePathGet(nullptr, 32) != -1 || VELMDiskSysDevicePathGet(dev, 0) != -1)
                      return 3;
                  if (!log.Contains("out put szDevPath can not be NULL and path length can't be zero"))
                      return 4;
                  char small[5];
                  return VELMDiskSysDevicePathGet(small, sizeof(small)) == -1 ? 0 : 5;
              }),
              0);
}

}  // namespace
