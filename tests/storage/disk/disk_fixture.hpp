// A sandbox with a model's port masks (sda-sdd internal bays, sdq a USB port) and the
// disk family's process-wide state reset before and after each case.
#ifndef VELM_TEST_DISK_FIXTURE_HPP
#define VELM_TEST_DISK_FIXTURE_HPP

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "disk/disk_int.hpp"
#include "extdisk/extdisk_int.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"

namespace disktest {

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0xf\"\nusbportcfg=\"0x10000\"\n");
    }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        velm::ExtDiskPortMasksReset();
        velm::DiskSwapFirstCallReset();
        VLIBCErrSet(0);
    }

    /* An empty bay: a UNIX socket file at the device's path, which opens with ENXIO. */
    void EmptyBay(const std::string &dev)
    {
        sb.Write(dev, "");
        std::string path = sb.Path(dev);
        unlink(path.c_str());
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof(addr.sun_path));
        path.copy(addr.sun_path, path.size());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(bind(fd, (sockaddr *)&addr, sizeof(addr)), 0);
        close(fd);
    }

    /* The sysfs device of a disk as the kernel lays it out: /sys/block/<disk>/device links
     * to the SCSI device below its host, whose "scsi_host:hostN/proc_name" names the
     * driver (nothing written when procName is null). */
    void ScsiDisk(const std::string &disk, int host, const char *procName, const char *state = "running\n")
    {
        std::string h = "/sys/devices/platform/host" + std::to_string(host);
        std::string dev = h + "/target" + std::to_string(host) + ":0:0/" + std::to_string(host) + ":0:0:0";
        sb.Mkdir(dev);
        sb.Mkdir("/sys/block/" + disk);
        std::string link = sb.Path("/sys/block/" + disk + "/device");
        unlink(link.c_str());
        ASSERT_EQ(symlink(("../../.." + dev).c_str(), link.c_str()), 0);
        if (procName)
            sb.Write(h + "/scsi_host:host" + std::to_string(host) + "/proc_name", procName);
        if (state)
            sb.Write(dev + "/state", state);
    }

    velmtest::Sandbox sb;
};

}  // namespace disktest

#endif
