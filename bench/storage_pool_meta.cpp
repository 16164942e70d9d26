// Pool metadata look-up: VELMSpacePoolMetaGet of the key of the last of 1,000 records,
// beside a baseline that does the same work with plain system calls.
// - ours: the library opens "<group>/velm_vg_reserved_area", reads and checks the 72-byte
//   header (magic, big-endian version and count), then reads the records (a 1024-byte key
//   and a 1024-byte value each) in blocks of 64, checks each one whole, skips free ones,
//   until the key matches, copies the value and leaves the file position after that record;
// - baseline: open the same area, read the header and all 1,000 records with one read,
//   check the magic and version, and scan the keys in memory for the same key (memcmp over
//   each key field with its NUL), copying the value.
// Both read the same 2,048,072 bytes from the page cache. The area lies in $TMPDIR
// (scripts/bench.sh points it into the build folder), placed as /dev/vg1 under a system
// root made for the run.
//
// Growth: the library's look-up of the last record in stores of 10, 1,000 and 3,000
// records (as /dev/vg10, /dev/vg1000 and /dev/vg3000). The format has no count limit of
// its own; 3,000 is the most the system's names give a pool: the 1,000 iSCSI names
// iscsi_0 to iscsi_999, each with its target and its two cache keys. The records lie in
// the order they were added, with free ones among them, and only the live ones are
// counted, so a look-up walks every record before the one it seeks.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velm/space_meta.h"
#include "vlib/root.h"

namespace {

constexpr int kRecords = 1000;
constexpr size_t kAreaSize = POOL_META_HEADER_SIZE + (size_t)kRecords * POOL_META_RECORD_SIZE;
std::string gDir;
std::string gArea;

std::string Key(int i)
{
    return "volume_" + std::to_string(i + 1);
}

std::string Value(int i)
{
    return "reuse-space-id-" + std::to_string(100000 + i);
}

void PutBig32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

uint32_t GetBig32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* The store of a group folder under the root, with records records; its path. */
std::string WriteArea(const std::string &group, int records)
{
    std::filesystem::create_directories(gDir + group);
    std::string path = gDir + group + "/" POOL_META_AREA;
    std::vector<unsigned char> area(POOL_META_HEADER_SIZE + (size_t)records * POOL_META_RECORD_SIZE, 0);
    memcpy(area.data(), POOL_META_MAGIC, strlen(POOL_META_MAGIC));
    PutBig32(&area[64], POOL_META_VERSION);
    PutBig32(&area[68], records);
    for (int i = 0; i < records; ++i) {
        unsigned char *rec = &area[POOL_META_HEADER_SIZE + (size_t)i * POOL_META_RECORD_SIZE];
        memcpy(rec, Key(i).c_str(), Key(i).size());
        memcpy(rec + POOL_META_TEXT_SIZE, Value(i).c_str(), Value(i).size());
    }
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp || fwrite(area.data(), 1, area.size(), fp) != area.size() || fclose(fp) != 0)
        abort();
    return path;
}

constexpr int kGrowthSizes[] = {10, 1000, 3000};

void MakeArea()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "poolmetabench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        abort();
    gDir = tmpl;
    gArea = WriteArea("/dev/vg1", kRecords);
    for (int records : kGrowthSizes)
        WriteArea("/dev/vg" + std::to_string(records), records);
    VLIBCRootSet(gDir.c_str());
}

// The value of key, found by reading the whole area at once; false when it is not there.
bool ScanWhole(const std::string &key, std::vector<unsigned char> &buf, char *value, size_t cbValue)
{
    int fd = open(gArea.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got = read(fd, buf.data(), buf.size());
    close(fd);
    if (got != (ssize_t)buf.size() || memcmp(buf.data(), POOL_META_MAGIC, sizeof(POOL_META_MAGIC)) != 0 ||
        GetBig32(&buf[64]) != POOL_META_VERSION)
        return false;
    uint32_t count = GetBig32(&buf[68]);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *rec = &buf[POOL_META_HEADER_SIZE + (size_t)i * POOL_META_RECORD_SIZE];
        if (memcmp(rec, key.c_str(), key.size() + 1) == 0) {
            snprintf(value, cbValue, "%.*s", (int)strnlen((const char *)rec + POOL_META_TEXT_SIZE, POOL_META_TEXT_SIZE),
                     (const char *)rec + POOL_META_TEXT_SIZE);
            return true;
        }
    }
    return false;
}

void BM_ReadAndScanBaseline(benchmark::State &state)
{
    const std::string key = Key(kRecords - 1);
    std::vector<unsigned char> buf(kAreaSize);
    char value[POOL_META_TEXT_SIZE];
    for (auto _ : state) {
        if (!ScanWhole(key, buf, value, sizeof(value))) {
            state.SkipWithError(("key " + key + " not found by the scan").c_str());
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kAreaSize);
}

void BM_PoolMetaGet(benchmark::State &state)
{
    const std::string key = Key(kRecords - 1);
    POOL_META_QUERY query = {key.c_str(), nullptr};
    char value[POOL_META_TEXT_SIZE];
    for (auto _ : state) {
        if (VELMSpacePoolMetaGet("/dev/vg1", &query, value, sizeof(value)) != 1) {
            state.SkipWithError(("key " + key + " not found in /dev/vg1").c_str());
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kAreaSize);
}

void BM_GrowthPoolMetaGetLast(benchmark::State &state)
{
    const int records = (int)state.range(0);
    const std::string group = "/dev/vg" + std::to_string(records), key = Key(records - 1);
    POOL_META_QUERY query = {key.c_str(), nullptr};
    char value[POOL_META_TEXT_SIZE];
    for (auto _ : state) {
        if (VELMSpacePoolMetaGet(group.c_str(), &query, value, sizeof(value)) != 1) {
            state.SkipWithError(("key " + key + " not found in " + group).c_str());
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    GrowthOps(state, 1);
}

BENCHMARK(BM_ReadAndScanBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolMetaGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowthPoolMetaGetLast)
    ->Arg(kGrowthSizes[0])
    ->Arg(kGrowthSizes[1])
    ->Arg(kGrowthSizes[2])
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeArea();
    printf("area: %s, %zu bytes, %d records\n", gArea.c_str(), kAreaSize, kRecords);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    VLIBCRootSet("");
    std::filesystem::remove_all(gDir);

    reporter.PrintRatios("us", {{"last of 1000", "BM_PoolMetaGet", "BM_ReadAndScanBaseline"}});
    // The format keeps no order and no index: a look-up reads every record before its
    // own, linear in the records.
    reporter.PrintGrowth({{"pool meta last record", "BM_GrowthPoolMetaGetLast",
                           {kGrowthSizes[0], kGrowthSizes[1], kGrowthSizes[2]}, "", 300, "records"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
