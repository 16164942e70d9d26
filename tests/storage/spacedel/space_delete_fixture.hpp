// A sandbox for deleting spaces: member disks as image files (sda to sdh internal, sdi on
// USB), simulated md arrays whose fake mdadm forgets an array it stops, a space map, fake
// LVM removal tools, the pool metadata store of vg1 on a file, a fake dmsetup and the
// high-availability stand-in (off unless a case turns the service on).
#ifndef VELM_TEST_SPACE_DELETE_FIXTURE_HPP
#define VELM_TEST_SPACE_DELETE_FIXTURE_HPP

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../snaporigin/snaporigin_fixture.hpp"
#include "../space/space_block_image.hpp"
#include "../space/space_prep_fixture.hpp"
#include "lvm_fake.hpp"
#include "space_lock_keys.hpp"
#include "velm/space_delete.h"
#include "velm/space_ops.h"

namespace deltest {

constexpr uint64_t kDiskSectors = 4194304;  // 2 GiB
constexpr const char *kArea = "/dev/vg1/velm_vg_reserved_area";

inline std::string Raid(const std::string &path, const std::string &uuid, const std::string &level)
{
    return "<raid path=\"" + path + "\" uuid=\"" + uuid + "\" level=\"" + level + "\" version=\"1.2\">\n</raid>\n";
}

/* Pool metadata records {key, value} as the store lays them out. */
inline std::string MetaImage(uint32_t count, const std::vector<std::pair<std::string, std::string>> &records)
{
    auto field = [](const std::string &t, size_t w) {
        std::string f = t.substr(0, w);
        f.resize(w, '\0');
        return f;
    };
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string img = field("VELMARIS_POOL_META_SUPER_BLOCK", 64) + be32(1) + be32(count);
    for (const auto &r : records)
        img += field(r.first, 1024) + field(r.second, 1024);
    return img;
}

class SpaceDelete : public preptest::SpacePrep {
protected:
    void SetUp() override
    {
        SpacePrep::SetUp();
        Model(true);
        ASSERT_TRUE(velmtest::SpaceLockFilesReserve(sb)) << "no free lock keys";
        sb.Mkdir("/dev/mapper");
        sb.Mkdir("/etc/space");
        sb.Mkdir("/.ha");
        sb.Mkdir("/tmp/lock");
        sb.LinkTool("/bin/cp", "cp");
        sb.Write("/proc/mounts", "");
        sb.Write("/proc/partitions", "major minor  #blocks  name\n\n   8        0    2097152 sda\n   8        5    1048576 sda5\n"
                                     "   8       16    2097152 sdb\n   8       21    1048576 sdb5\n"
                                     "   8       32    2097152 sdc\n   8       37    1048576 sdc5\n"
                                     "   8       48    2097152 sdd\n   8       53    1048576 sdd5\n"
                                     "   8      128    2097152 sdi\n");
        for (const char *d : {"sda", "sdb", "sdc", "sdd", "sdi"})
            Disk(d, kDiskSectors);
        velmtest::InstallLvmState(fakes);
        for (const char *tool : {"/bin/umount", "/bin/rm"})
            fakes.Install(tool);
        // The UUID of a logical volume, as the layer status file keys its line.
        fakes.Install("/sbin/lvs", {{"--noheading -o lv_uuid *", "", 0,
                                     "v=\"${4##*/}\"; g=\"${4%/*}\"; echo \"  LV-${g##*/}-$v\""}});
        fakes.Install(layertest::kDmsetup,
                      {{"remove *", "", 0, "rm -f \"${FAKE_STATE%/.fake/*}/dev/mapper/$2\""}}, true);
    }
    void TearDown() override
    {
        velmtest::SpaceLockSetsRemove(sb);
        SpacePrep::TearDown();
    }
    void Map(const std::string &spaces) const
    {
        sb.Write(SPACE_MAP_FILE, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" + spaces + "</spaces>\n");
    }
    /* The super block of every disk listed, with the UUIDs of the space's arrays. */
    void Blocks(const std::vector<std::string> &disks, const spacetest::V5 &block) const
    {
        for (const std::string &d : disks) {
            int fd = open(sb.Path("/dev/" + d).c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            std::string bytes = block.Bytes();
            ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), VELM_BLOCK_OFFSET), (ssize_t)bytes.size());
            close(fd);
        }
    }
    std::string BlockAt(const std::string &disk, size_t size) const
    {
        std::string bytes(size, '\0');
        int fd = open(sb.Path("/dev/" + disk).c_str(), O_RDONLY);
        ssize_t got = fd >= 0 ? pread(fd, bytes.data(), size, VELM_BLOCK_OFFSET) : -1;
        if (fd >= 0)
            close(fd);
        bytes.resize(got > 0 ? (size_t)got : 0);
        return bytes;
    }
    /* Array N of that level over the members, made by the stateful mdadm. */
    void Array(const std::string &path, RAID_LEVEL_BIT level, const std::vector<std::string> &members) const
    {
        auto list = raidtest::SzList(members);
        RAID_CREATE_PARAM p = {path.c_str(), nullptr, level, 0, (int32_t)members.size(), 1073741824ULL, list.get(), 0};
        ASSERT_EQ(VELMRaidCreate(&p), 0) << path;
    }
    int Tool(const std::string &abs, const std::string &args) const
    {
        return system((sb.Path(abs) + " " + args + " >/dev/null 2>&1").c_str());
    }
    /* The space block of the arrays written on the disks. */
    void Block(uint32_t type, const std::vector<std::string> &arrays, const std::vector<std::string> &disks,
               const char *vg, const char *reference = "", int cacheState = VELM_BLOCK_CACHE_NONE,
               const char *cacheReference = "") const
    {
        SPACE_BLOCK_INIT init{};
        init.mode = SPACE_BLOCK_FROM_REQUEST;
        init.spaceType = type;
        strcpy(init.szReference, reference);
        init.cacheState = cacheState;
        strcpy(init.szCacheReference, cacheReference);
        init.hasLVM = vg != nullptr;
        if (vg) {
            strcpy(init.szVGPath, vg);
            snprintf(init.szVGUUID, sizeof(init.szVGUUID), "VG-%s", vg + 5);
            init.designedPVCount = (int32_t)arrays.size();
        }
        auto raids = raidtest::SzList(arrays);
        std::vector<std::string> whole;
        for (const std::string &d : disks)
            whole.push_back("/dev/" + d);
        auto list = raidtest::SzList(whole);
        init.pRaidPaths = raids.get();
        init.pDisks = list.get();
        VELM_BLOCK *block = VELMSpaceBlockAlloc();
        ASSERT_EQ(VELMSpaceBlockInit(&init, block), 0);
        ASSERT_EQ(VELMSpaceDiskBlockSet(list.get(), block), 0);
        VELMSpaceBlockFree(block);
    }
    /* Pool vg1 over md2 (sda5, sdb5) and md3 (sdc5, sdd5) with two volumes, mapped. */
    void Pool() const
    {
        Array("/dev/md2", RAID_LEVEL_1, {"/dev/sda5", "/dev/sdb5"});
        Array("/dev/md3", RAID_LEVEL_1, {"/dev/sdc5", "/dev/sdd5"});
        ASSERT_EQ(VELMLvmPVCreate("/dev/md2"), 0);
        ASSERT_EQ(VELMLvmPVCreate("/dev/md3"), 0);
        ASSERT_EQ(Tool("/sbin/vgcreate", "vg1 " + sb.Path("/dev/md2") + " " + sb.Path("/dev/md3")), 0);
        for (const char *lv : {"velm_vg_reserved_area", "volume_1", "volume_2"})
            ASSERT_EQ(Tool("/sbin/lvcreate", std::string("-L 104857600b -n ") + lv + " vg1"), 0);
        sb.Write(kArea, MetaImage(4, {{"volume_1", "/volume1"}, {"volume_1_cache_mode", "1"},
                                      {"volume_1_cache_uuid", "U1"}, {"volume_2", "/volume2"}}));
        Block(SPACE_TYPE_POOL, {"/dev/md2", "/dev/md3"}, {"sda", "sdb", "sdc", "sdd"}, "/dev/vg1");
        ASSERT_EQ(VELMSpaceMapFileDump(), 1);
        // The pool store names the volumes, so the map lists them.
        const std::string map = sb.Read(SPACE_MAP_FILE);
        ASSERT_NE(map.find("\t\t\t<volumes>\n" + Volume(1) + Volume(2) + "\t\t\t</volumes>\n"), std::string::npos) << map;
    }
    static std::string Volume(int n)
    {
        const std::string v = std::to_string(n);
        return "\t\t\t\t<volume path=\"/volume" + v + "\" dev_path=\"/dev/vg1/volume_" + v + "\">\n\t\t\t\t</volume>\n";
    }
    /* The logical volumes the LVM fake keeps for vg1. */
    std::string Volumes() const
    {
        std::string out;
        for (const char *lv : {"velm_vg_reserved_area", "volume_1", "volume_2"})
            if (sb.Exists(std::string("/.fake/lvm/vg/vg1/lv/") + lv))
                out += std::string(lv) + " ";
        return out;
    }
    /* The mdadm calls that change something (every call but the examines). */
    std::vector<std::string> MdadmChanges() const
    {
        std::vector<std::string> out;
        for (const std::string &c : fakes.CallLines(raidtest::kMdadm))
            if (c.rfind("-E ", 0) != 0)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> Calls(const std::string &tool) const { return fakes.CallLines(tool); }
    std::string P(const std::string &abs) const { return sb.Path(abs); }

    velmtest::LogCapture log;
    layertest::EnvSet haState{"FAKE_HA_STATE", sb.Path("/.ha/state")};
    layertest::EnvSet haLog{"FAKE_HA_LOG", sb.Path("/.ha/journal")};
    layertest::EnvSet haFail{"FAKE_HA_FAIL", ""};
};

}  // namespace deltest

#endif
