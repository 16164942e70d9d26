// Shares on two sandbox volumes (/volume1 on a RAID 1, /volume2 on a RAID 5 array) with
// the real rm, mv and cp, and a recording fake of the ACL tool.
#ifndef VELM_TEST_SHARESET_FIXTURE_HPP
#define VELM_TEST_SHARESET_FIXTURE_HPP

#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "../ea/ea_fixture.hpp"
#include "../share/share_fixture.hpp"
#include "fakes.hpp"
#include "platform/clock.h"
#include "loop_device.hpp"
#include "velm/share_set.h"
#include "vlib/error.h"
#include "volume_view.hpp"

namespace velmtest {

/* A rename of the change set that ends the process when it is to put smb.conf in place: a
 * share change cut off once the NFS table and the settings were in place, before smb.conf. */
inline int EndAtSmbConfRename(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
{
    if (std::string(szTo).find(VELM_SMB_CONF) != std::string::npos)
        _exit(0);
    return renameat2(fromDir, szFrom, toDir, szTo, flags);
}

class ShareSetBase : public Shares {
protected:
    ShareSetBase()
    {
        box.Mkdir("/tmp");
        box.Mkdir("/dev");
        box.Mkdir("/simkernel");
        box.Write("/etc/velminfo.conf", "defshare=\"docs\"\n");
        box.LinkTool("/bin/rm", "rm");
        box.LinkTool("/bin/mv", "mv");
        box.LinkTool("/bin/cp", "cp");
        fakes.Install("/usr/velm/bin/velmacltool", {velmtest::SeenTargetsRule()});
        Conf("[global]\n");
    }
    /* The two volumes as the storage library sees them (after any real mounts). */
    void Volumes()
    {
        VolumeViewAdd(box, 1, 2);
        VolumeViewAdd(box, 2, 3, "raid5");
        box.Write("/sys/block/md3/md/writebio", "1");
    }
    int Create(const char *name, const char *path, unsigned status = 0)
    {
        VELMSHARE t = ShareTemplate(name, path);
        t.status = status;
        return VELMShareSet(nullptr, &t, nullptr);
    }
    /* The share of oldName changed to the new name and path, its flags as stored. */
    int Change(const char *oldName, const char *name, const char *path)
    {
        ShareHolder s;
        s.p = Get(oldName);
        if (!s.p)
            return -2;
        VELMSHARE t = *s.p;
        t.szName = const_cast<char *>(name);
        t.szPath = const_cast<char *>(path);
        return VELMShareSet(oldName, &t, nullptr);
    }
    std::string PathOf(const char *name)
    {
        ShareHolder s;
        s.p = Get(name);
        return s.p ? s.p->szPath : "<none>";
    }
    bool ConfHas(const std::string &text) const { return ConfText().find(text) != std::string::npos; }
    /* A plugin program of the event that records its environment in "/out/<n>.<stage>". */
    void RecordingPlugin(const std::string &event)
    {
        box.Mkdir("/out");
        box.Script("/usr/libexec/" + event + "/record",
                   "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
                   "n=$(ls " + box.Path("/out") + " | wc -l)\n"
                   "env | sort > " + box.Path("/out") + "/$n.$1\n");
    }
    /* Waits (bounded) until nothing of the name moved aside stands in the volume's "@tmp"
     * (or in the folder of a nested share below it, "/a/b"). */
    bool RemovedInBackground(const std::string &vol, const std::string &name, const std::string &below = "",
                             double seconds = 20)
    {
        const std::string dir = vol + "/@tmp" + below;
        for (double end = MonotonicSeconds() + seconds; MonotonicSeconds() < end;) {
            bool left = false;
            if (box.Exists(dir))
                for (const std::string &e : box.List(dir))
                    left = left || e.rfind(name + ".", 0) == 0;
            if (!left)
                return true;
            PLATPauseMs(20);
        }
        return false;
    }
    /* The share "docs" at /volume1/docs holding a.txt ("data"). */
    bool DocsWithData()
    {
        if (Create("docs", "/volume1/docs") != 0)
            return false;
        box.Write("/volume1/docs/a.txt", "data");
        return true;
    }
    /* Makes the folder of smb.conf read-only for this process alone; false with why. */
    bool ConfFolderReadOnly(std::string &why)
    {
        if (!PrivateMounts(why))
            return false;
        roDir_ = box.Path("/usr/velm/etc");
        if (mount(roDir_.c_str(), roDir_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, roDir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            why = Why("a read-only bind mount is refused here");
            roDir_.clear();
            return false;
        }
        return true;
    }
    void ConfFolderWritable()
    {
        if (!roDir_.empty())
            umount2(roDir_.c_str(), MNT_DETACH);
        roDir_.clear();
    }
    ~ShareSetBase() override { ConfFolderWritable(); }

    FakePrograms fakes{box};

private:
    std::string roDir_;
};

}  // namespace velmtest

#endif
