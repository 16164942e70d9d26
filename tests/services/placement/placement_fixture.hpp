// A sandbox appliance for the service data placement: two internal volumes /volume1 and
// /volume2 on spaces of the space map over simulated arrays (mounted read-write in the
// mount view), the share database of the shares fixtures, the real rm, cp and mv, and
// a recording killall that shows the file services' reload (FTP on), and the ACL tool as
// a recording fake.
#ifndef VELM_TEST_PLACEMENT_FIXTURE_HPP
#define VELM_TEST_PLACEMENT_FIXTURE_HPP

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../shares/share/share_fixture.hpp"
#include "extdisk/extdisk_int.hpp"
#include "raid/raid_int.hpp"
#include "velm/service.h"
#include "velm/serviceplace.h"
#include "vlib/error.h"
#include "vlib/velminfo.h"

namespace placementtest {

namespace fs = std::filesystem;

inline constexpr const char *kKillall = "/usr/bin/killall";

class Placement : public velmtest::Shares {
protected:
    Placement()
    {
        velm::RaidMdpMajorReset();
        velm::ExtDiskPortMasksReset();
        saved_ = std::vector<VELM_SERVICE_INFO>(gServiceInfoTable, gServiceInfoTable + VELM_SERVICE_MAX + 1);
        Conf("[global]\n\tworkgroup=WG\n");
        box.Mkdir("/dev");
        if (!box.Exists("/dev/null"))
            fs::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Mkdir("/tmp/lock");
        box.Mkdir("/var/services");
        box.Write("/proc/devices", "Character devices:\n  1 mem\n\nBlock devices:\n  9 md\n254 mdp\n");
        fakes.Install("/sbin/mdadm");
        Model("");
        box.Write("/etc/velminfo.conf", "runftpd=\"yes\"\n");
        fakes.Install(kKillall);
        fakes.Install("/usr/velm/bin/velmacltool");
        for (const char *tool : {"rm", "cp", "mv"})
            box.LinkTool(std::string("/bin/") + tool, tool);
        Array(2, {"sda3", "sdb3"});
        Array(3, {"sdc3", "sdd3"});
        SpaceMap({{2, 1}, {3, 2}});
        box.Mkdir("/volume1");
        box.Mkdir("/volume2");
        Mounts("rw", "rw");
    }
    ~Placement() override
    {
        std::copy(saved_.begin(), saved_.end(), gServiceInfoTable);
        velm::RaidMdpMajorReset();
        velm::ExtDiskPortMasksReset();
    }

    /* The model's capabilities, after the ports and the service support keys. */
    void Model(const std::string &more)
    {
        box.Write("/etc.defaults/velminfo.conf",
                  "maxdisks=\"4\"\ninternalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\nusbportcfg=\"0x20\"\nsupport_download=\"yes\"\nsupportmysql=\"yes\"\n"
                  "supportphoto=\"yes\"\nsupportsurveillance=\"yes\"\n" + more);
        VLIBCConfSupportReset();
    }

    /* A healthy RAID 1 md<n> over the members (in place of its old ones). */
    void Array(int n, const std::vector<std::string> &members) const
    {
        std::string md = "md" + std::to_string(n);
        fs::remove_all(box.Path("/sys/block/" + md));
        box.Write("/dev/" + md, "");
        box.Write("/simmd/" + md, "major_version=1\nminor_version=2\nlevel=1\nsize=1048576\nbytes=2147483648\n"
                                  "raid_disks=2\nactive_disks=2\nspare_disks=0\nstatus=0\nsync=0 0 0\n");
        for (size_t i = 0; i < members.size(); ++i) {
            std::string dir = "/sys/block/" + md + "/md/dev-" + members[i];
            box.Write(dir + "/state", "in_sync\n");
            box.Write(dir + "/slot", std::to_string(i) + "\n");
        }
    }

    /* The space map: one space per {md number, volume number}. */
    void SpaceMap(const std::vector<std::pair<int, int>> &spaces) const
    {
        std::string xml = "<?xml version=\"1.0\"?>\n<spaces>\n";
        for (const auto &[md, vol] : spaces) {
            std::string m = "/dev/md" + std::to_string(md);
            std::string v = "/volume" + std::to_string(vol);
            xml += "<space path=\"" + m + "\" reference=\"" + v + "\" >\n<device>\n<raid path=\"" + m +
                   "\" uuid=\"u:" + std::to_string(md) +
                   "\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n<reference>\n<volume path=\"" + v +
                   "\" dev_path=\"" + m + "\">\n</volume>\n</reference>\n</space>\n";
        }
        box.Write("/tmp/space/space_mapping.xml", xml + "</spaces>\n");
    }

    /* The mount view of the two volumes ("rw", "ro" or "" for not mounted). */
    void Mounts(const std::string &vol1, const std::string &vol2, const std::string &more = "") const
    {
        std::string text;
        if (!vol1.empty())
            text += "/dev/md2 /volume1 ext4 " + vol1 + ",relatime 0 0\n";
        if (!vol2.empty())
            text += "/dev/md3 /volume2 ext4 " + vol2 + ",relatime 0 0\n";
        box.Write("/proc/mounts", text + more);
    }

    /* A service record as the table has it, before any read. */
    static VELM_SERVICE_INFO Row(int id) { return gServiceInfoTable[id]; }

    bool Reloaded() const
    {
        for (const std::string &line : fakes.CallLines(kKillall))
            if (line == "-HUP ftpd")
                return true;
        return false;
    }

    /* Points the service link at the target (an appliance path). */
    void Link(int id, const std::string &target) const
    {
        std::string link = box.Path(gServiceInfoTable[id].szLinkPath);
        fs::remove(link);
        fs::create_symlink(target, link);
    }
    std::string LinkOf(int id) const { return LinkText(gServiceInfoTable[id].szLinkPath); }

    /* A small tree of data in the folder, and whether it is there whole. */
    void Fill(const std::string &abs) const
    {
        box.Write(abs + "/a.txt", "alpha\n");
        box.Write(abs + "/sub/b.bin", std::string(70000, 'b'));
        box.Write(abs + "/sub/deeper/c", "c");
    }
    bool Whole(const std::string &abs) const
    {
        return box.Exists(abs + "/a.txt") && box.Read(abs + "/a.txt") == "alpha\n" &&
               box.Read(abs + "/sub/b.bin") == std::string(70000, 'b') && box.Read(abs + "/sub/deeper/c") == "c";
    }

    bool IsDir(const std::string &abs) const { return fs::is_directory(box.Path(abs)); }
    std::string LinkText(const std::string &abs) const
    {
        std::error_code ec;
        return fs::read_symlink(box.Path(abs), ec).string();
    }

private:
    std::vector<VELM_SERVICE_INFO> saved_;
};

}  // namespace placementtest

#endif
