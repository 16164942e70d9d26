// Growth of the space map's readers with the spaces it holds, at 1, 16 and 64 volumes,
// each system in a root of its own made on first use:
// - enumeration: VELMSpaceInfoEnum of every space (the map parsed, each space refreshed
//   from its live array, the build files and the layer status file read);
// - disk-in-use check: VELMSpaceDiskIsInUse of a disk that no space uses, so that every
//   space is searched.
// Both return or search every space, so they grow with the spaces: a space should cost
// the same at any number of spaces. Volume i lies on its own RAID 1 array /dev/md(i + 2)
// of two partitions (simulated arrays, platform/SIMULATED_MD.md) on 16 internal disks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "system_roots.hpp"
#include "velm/space.h"
#include "velm/space_ops.h"
#include "vlib/root.h"
#include "vlib/szlist.h"

namespace {

constexpr int kDisks = 16;
using benchroot::Write;

std::string Member(int space, int slot)
{
    int k = 2 * space + slot;
    return std::string("sd") + (char)('a' + k % kDisks) + std::to_string(5 + k / kDisks);
}

/* Array md(space + 2) with its two members in sync, and its entry of the map. */
std::string ArrayAndSpace(const std::string &root, int space)
{
    const std::string md = "md" + std::to_string(space + 2), dev = "/dev/" + md;
    const std::string volume = "/volume" + std::to_string(space + 1);
    Write(root + dev, "");
    Write(root + "/simmd/" + md,
          "major_version=1\nminor_version=2\nlevel=1\nsize=1048576\nbytes=2147483648\nraid_disks=2\n"
          "active_disks=2\nspare_disks=0\nstatus=0\nsync=0 0 0\n");
    for (int slot = 0; slot < 2; ++slot) {
        const std::string dir = root + "/sys/block/" + md + "/md/dev-" + Member(space, slot);
        Write(dir + "/state", "in_sync\n");
        Write(dir + "/slot", std::to_string(slot) + "\n");
    }
    char uuid[64];
    snprintf(uuid, sizeof(uuid), "a1b2c3d4:00000000:00000000:%08x", space);
    return "<space path=\"" + dev + "\" reference=\"" + volume + "\" >\n<device>\n<raid path=\"" + dev +
           "\" uuid=\"" + uuid + "\" level=\"raid1\" version=\"1.2\">\n</raid>\n</device>\n<reference>\n"
           "<volume path=\"" + volume + "\" dev_path=\"" + dev + "\">\n</volume>\n</reference>\n</space>\n";
}

/* A system root of count volumes. */
std::string MakeSystem(int count)
{
    const std::string root = benchroot::Fresh("spacebench");
    Write(root + "/etc.defaults/velminfo.conf", "internalportcfg=\"0xffff\"\nesataportcfg=\"0x0\"\nusbportcfg=\"0x0\"\n");
    Write(root + "/proc/devices", "Character devices:\n  1 mem\n\nBlock devices:\n  8 sd\n  9 md\n");
    std::filesystem::create_directories(root + "/tmp/lock");
    std::string map = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n";
    for (int i = 0; i < count; ++i)
        map += ArrayAndSpace(root, i);
    Write(root + "/tmp/space/space_mapping.xml", map + "</spaces>\n");
    return root;
}

/* The root of a system of count volumes, made on first use, set as the system's. */
void UseSystem(int count)
{
    benchroot::Use(count, [count] { return MakeSystem(count); });
}

void BM_GrowthSpaceEnum(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseSystem(count);
    SPACE_FILTER all{};
    for (auto _ : state) {
        SPACE_INFO *list = nullptr;
        int n = VELMSpaceInfoEnum(&all, &list);
        VELMSpaceInfoListFree(list);
        if (n != count) {
            state.SkipWithError("enumeration failed");
            break;
        }
    }
    GrowthOps(state, 1);
}

void BM_GrowthDiskInUse(benchmark::State &state)
{
    UseSystem((int)state.range(0));
    PVLIB_SZLIST disks = VLIBCSzListAlloc(0);
    VLIBCSzListPush(&disks, "/dev/sdq");
    for (auto _ : state) {
        if (VELMSpaceDiskIsInUse(disks) != 0) {
            state.SkipWithError("check failed");
            break;
        }
    }
    VLIBCSzListFree(disks);
    GrowthOps(state, 1);
}

BENCHMARK(BM_GrowthSpaceEnum)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowthDiskInUse)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchroot::RemoveAll();

    // Both return or search every space: linear in the spaces.
    reporter.PrintGrowth({{"space enumeration", "BM_GrowthSpaceEnum", {1, 16, 64}, "", 64, "spaces"},
                          {"disk-in-use check", "BM_GrowthDiskInUse", {1, 16, 64}, "", 64, "spaces"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
