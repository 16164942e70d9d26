// A sandbox appliance: an installed system, a data volume, the tools the updater runs
// (real ones linked, fakes where the real one would touch the machine) and a patch
// directory. See SANDBOX.md for the files it lays out.
#ifndef VELM_TEST_APPLIANCE_HPP
#define VELM_TEST_APPLIANCE_HPP

#include <map>
#include <string>
#include <vector>

#include "flashsim.hpp"
#include "sandbox.hpp"

namespace velmtest {

using KeyValues = std::map<std::string, std::string>;

/* Keys of a "VERSION" file of an installed system. */
struct SystemSetup {
    std::string unique = "velm_bantam_ppc";
    int majorversion = 4;
    int minorversion = 0;
    int buildphase = 1;
    int buildnumber = 3700;
    int smallfixnumber = -1;  // -1: no such key
};

struct PatchDesc {
    std::string unique = "velm_bantam_ppc";
    int majorversion = 4;
    int minorversion = 1;
    int buildphase = 2;
    int buildnumber = 3810;
    long long extractsize = -1;          // KB; -1: from the archive
    long long packageextractsize = -1;   // KB; -1: from the packages
    long long indexdbextractsize = -1;   // KB; -1: from the archive
    bool images = true;    // zImage, rd.bin
    bool archives = true;  // hda1.tgz, packages/, indexdb.tgz
};

struct ApplianceSetup {
    SystemSetup installed;
    bool networkInstall = false;  // no "/initrd"
    bool supportRaid = false;     // system partition /dev/md0 instead of /dev/sda1
    std::string volume = "/volume1";
    std::string volumeDevice = "/dev/vg1/volume_1";
    PatchDesc patch;
    // Partition table of /dev/hda that the fake sfdisk lists (sectors).
    unsigned long long hda1Start = 63, hda1Sectors = 530082;
    unsigned long long hda3Start = 1333332, hda3Sectors = 100000;
    // The simulated flash with its FIS directory ("/dev/mtd0" to "/dev/mtd5").
    bool flash = true;
    SimFlashLayout flashLayout = DefaultSimFlashLayout();
};

class Appliance {
public:
    explicit Appliance(const ApplianceSetup &setup = ApplianceSetup());
    ~Appliance();
    Appliance(const Appliance &) = delete;
    Appliance &operator=(const Appliance &) = delete;

    Sandbox &Box() { return sb_; }
    /* The set-up, with the patch sizes worked out from the archives it made. */
    const ApplianceSetup &Setup() const { return setup_; }
    /* Host path of a path of the appliance. */
    std::string Path(const std::string &abs) const { return sb_.Path(abs); }

    /* The patch directory "<volume>/upd@te" as the appliance sees it, and on the host. */
    std::string PatchDirAbs() const { return setup_.volume + "/upd@te"; }
    std::string PatchDir() const { return Path(PatchDirAbs()); }

    /* Rewrites the patch's VERSION with one key changed (nullptr value: removed). */
    void SetPatchKey(const std::string &key, const char *value);
    /* Writes the installed system's VERSION and settings files under root ("/" or the
     * folder that the fake mount shows at a mount point). */
    void WriteSystem(const std::string &root, const SystemSetup &sys) const;

    /* The system on the disk of a network installation: what the fake mount shows at
     * the mount point of the system partition device. */
    std::string DiskFolder() const;
    std::string SystemDevice() const { return setup_.supportRaid ? "/dev/md0" : "/dev/sda1"; }

    /* Adds a line to the /proc/mounts view. */
    void AddMount(const std::string &dev, const std::string &dir, const std::string &type = "ext4",
                  const std::string &opts = "rw,noatime") const;

    /* Lines of arguments the fake tool was called with ("mount", "umount", "sfdisk",
     * "get_key_value"), one call a line. */
    std::vector<std::string> Calls(const std::string &tool) const;
    /* Makes the fake tool exit with status (0 restores it). */
    void FailTool(const std::string &tool, int status) const;

    /* Mounts a file system of exactly kb kilobytes (tmpfs) at the appliance path, in a
     * mount namespace of this process alone. False when this machine does not allow it. */
    bool MountSizedVolume(const std::string &abs, unsigned long kb);

private:
    void LinkTools() const;
    void WriteFakes() const;
    void WritePatch();
    void WriteSfdiskListing() const;

    Sandbox sb_;
    ApplianceSetup setup_;
    std::vector<std::string> sizedMounts_;
};

/* key="value" lines. */
std::string KeyValueText(const KeyValues &keys);
KeyValues SystemVersionKeys(const SystemSetup &sys);
KeyValues PatchVersionKeys(const PatchDesc &patch);

}  // namespace velmtest

#endif
