// Backup, write and verify of a 16 MiB simulated flash by the updater's flash phase, beside
// the plain tools doing the same work in one shell script. Both sides:
// - empty the backup folder (rm -rf, mkdir -p) and dd every partition into a backup file
//   in blocks of 16384 bytes, synced (the baseline: conv=fsync); read each copy back and
//   compare it with its partition (the baseline: cmp) and take its SHA-256 (sha256sum); write
//   the marker of the complete backup and the record of the write on the system partition,
//   each synced with its folder (the baseline: printf, sync);
// - for each partition the plan writes (the kernel and the ramdisk): erase it, that is
//   write 0xFF over the whole partition (the updater through the flash layer's erase
//   request, the baseline with dd from a file of 0xFF bytes), write the image onto it (the
//   updater in chunks of 16384 bytes, the baseline with dd bs=16384 conv=notrunc) and
//   compare the image with what the partition holds (the updater in chunks of 8192 bytes,
//   the baseline with cmp -n).
// The updater also unlocks each partition, keeps its progress file and rewrites the FIS
// entry of each written partition. The flash is reset to its old contents outside the
// timing. The tools' own chatter (dd's record counts) goes to /dev/null on both sides.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "updt/flash.h"
#include "updt/main.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kErase = 64 * 1024;
constexpr uint32_t kMiB = 1024 * 1024;

struct Part {
    const char *name;
    const char *file;  // image in the patch, or null
    uint32_t offset, size, imageLen;
};

// RedBoot, zImage, rd.gz, vendor, RedBoot Config, FIS Directory: 16 MiB in all.
const Part kParts[] = {
    {"RedBoot", nullptr, 0, kMiB / 4, 0},
    {"zImage", "zImage", kMiB / 4, 7 * kMiB, 7 * kMiB - 4096},
    {"rd.gz", "rd.bin", 7 * kMiB + kMiB / 4, 8 * kMiB, 8 * kMiB - 12345},
    {"vendor", nullptr, 15 * kMiB + kMiB / 4, kMiB / 2, 0},
    {"RedBoot Config", nullptr, 15 * kMiB + 3 * kMiB / 4, kErase * 2, 0},
    {"FIS Directory", nullptr, 16 * kMiB - 2 * kErase, kErase * 2, 0},
};

std::string gRoot, gPatch, gErased;
std::vector<FIS_DIR_ENTRY> gFis;

void PutBE32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + (size_t)i] = (char)(v >> (24 - 8 * i));
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp || fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size())
        abort();
    fclose(fp);
}

std::string Bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)x;
    }
    return s;
}

void Link(const std::string &abs, const char *tool)
{
    for (const char *dir : {"/usr/bin", "/bin"}) {
        std::string real = std::string(dir) + "/" + tool;
        if (access(real.c_str(), X_OK) == 0) {
            fs::create_directories(fs::path(gRoot + abs).parent_path());
            fs::create_symlink(real, gRoot + abs);
            return;
        }
    }
    abort();
}

// The flash as the previous firmware left it.
void ResetFlash()
{
    std::string fis;
    for (const Part &p : kParts) {
        std::string rec(256, '\0');
        rec.replace(0, strlen(p.name), p.name);
        PutBE32(rec, 16, p.offset);
        PutBE32(rec, 24, p.size);
        PutBE32(rec, 32, p.size / 2);
        fis += rec;
    }
    for (size_t i = 0; i < std::size(kParts); ++i) {
        const Part &p = kParts[i];
        std::string bytes = p.name == std::string("FIS Directory") ? fis : Bytes(p.size / 2, 100 + (unsigned)i);
        bytes.resize(p.size, '\xFF');
        WriteFile(gRoot + "/dev/mtd" + std::to_string(i), bytes);
        WriteFile(gRoot + "/simflash/mtd" + std::to_string(i) + ".offset", std::to_string(p.offset));
    }
    WriteFile(gRoot + "/simflash/journal", "");
}

void Setup()
{
    std::string tmpl = (fs::temp_directory_path() / "flashbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        abort();
    gRoot = tmpl;
    gPatch = gRoot + "/volume1/upd@te";
    for (const char *d : {"/dev", "/simflash", "/tmp", "/volume1/upd@te"})
        fs::create_directories(gRoot + d);
    for (const char *t : {"dd", "rm", "mkdir", "cmp"})
        Link(std::string("/bin/") + t, t);
    WriteFile(gRoot + "/simflash/erasesize", std::to_string(kErase));
    WriteFile(gRoot + "/simflash/flashsize", std::to_string(16 * kMiB));
    for (size_t i = 0; i < std::size(kParts); ++i) {
        if (kParts[i].file)
            WriteFile(gPatch + "/" + kParts[i].file, Bytes(kParts[i].imageLen, 7 + (unsigned)i));
    }
    gErased = gRoot + "/erased.bin";
    WriteFile(gErased, std::string(16 * kMiB, '\xFF'));
    VLIBCRootSet(gRoot.c_str());
    VLIBCLogCaptureSet([](int, const char *, void *) {}, nullptr);
    if (chdir(gPatch.c_str()) != 0)
        abort();
    snprintf(gszPatchDir, sizeof(gszPatchDir), "%s", gPatch.c_str());
    snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "/dev/mtd5");
    ResetFlash();
    std::string fisDev = gRoot + "/dev/mtd5";
    int cb = 0;
    int n = VELMMTDGetPartitionInfo(fisDev.c_str(), nullptr, 0, &cb);
    if (n <= 0)
        abort();
    gFis.resize((size_t)n);
    if (VELMMTDGetPartitionInfo(fisDev.c_str(), gFis.data(), cb, &cb) != n)
        abort();
}

// Standard error to /dev/null while it lives: the dd runs of the updater report their
// record counts there.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO))
    {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }

private:
    int saved_;
};

void BM_UpdaterFlash(benchmark::State &state)
{
    QuietStderr quiet;
    for (auto _ : state) {
        state.PauseTiming();
        ResetFlash();
        UPDTLoadBantamLayout();
        if (UPDTInitPatchInfo(gFis.data(), (int)gFis.size()) != 0)
            state.SkipWithError("plan failed");
        state.ResumeTiming();
        if (UPDTBackupOldPartition(gFis.data(), (int)gFis.size()) != 0 ||
            UPDTDoPatch(gFis.data(), (int)gFis.size()) != 0)
            state.SkipWithError("flash phase failed");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 16 * kMiB);
}

void BM_DdAndCmp(benchmark::State &state)
{
    std::string dd = gRoot + "/bin/dd", cmp = gRoot + "/bin/cmp";
    std::string script = "set -e; rm -rf v@sgoi; mkdir -p v@sgoi; sync .;";
    for (size_t i = 0; i < std::size(kParts); ++i) {
        std::string dev = gRoot + "/dev/mtd" + std::to_string(i);
        std::string copy = std::string("'v@sgoi/mtd_") + kParts[i].name + "'";
        script += " " + dd + " if=" + dev + " of=" + copy + " bs=16384 conv=fsync 2>/dev/null;";
        script += " " + cmp + " " + dev + " " + copy + ";";
    }
    script += " sha256sum v@sgoi/mtd_* > v@sgoi/complete.tmp; sync v@sgoi/complete.tmp;"
              " mv v@sgoi/complete.tmp v@sgoi/complete; sync v@sgoi;";
    script += " mkdir -p " + gRoot + "/.velm; printf 'record\\n' > " + gRoot +
              "/.velm/record.tmp; sync " + gRoot + "/.velm/record.tmp; mv " + gRoot +
              "/.velm/record.tmp " + gRoot + "/.velm/record; sync " + gRoot + "/.velm;";
    for (size_t i = 0; i < std::size(kParts); ++i) {
        if (!kParts[i].file)
            continue;
        std::string dev = gRoot + "/dev/mtd" + std::to_string(i);
        script += " " + dd + " if=" + gErased + " of=" + dev + " bs=" + std::to_string(kErase) +
                  " count=" + std::to_string(kParts[i].size / kErase) + " conv=notrunc 2>/dev/null;";
        script += " " + dd + " if=" + kParts[i].file + " of=" + dev + " bs=16384 conv=notrunc 2>/dev/null;";
        script += " " + cmp + " -n " + std::to_string(kParts[i].imageLen) + " " + kParts[i].file + " " + dev + ";";
    }
    for (auto _ : state) {
        state.PauseTiming();
        ResetFlash();
        state.ResumeTiming();
        if (system(script.c_str()) != 0)
            state.SkipWithError("dd or cmp failed");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 16 * kMiB);
}

BENCHMARK(BM_DdAndCmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdaterFlash)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("ms", {{"flash phase", "BM_UpdaterFlash", "BM_DdAndCmp"}});
    fs::remove_all(gRoot);
    return 0;
}
