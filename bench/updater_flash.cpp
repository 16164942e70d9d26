// Backup, write and verify of a 16 MiB simulated flash by the updater's flash phase, beside
// the plain tools doing the same work in one shell script. Both sides:
// - empty the backup folder (rm -rf, mkdir -p) and dd every partition into a backup file
//   in blocks of 16384 bytes, synced (the baseline: conv=fsync); read each copy back and
//   compare it with its partition (the baseline: cmp) and take its SHA-256 (sha256sum); write
//   the marker of the complete backup, and the record of the write on the system partition
//   with the SHA-256 of each image it writes (the baseline: sha256sum of the images), each
//   synced with its folder (the baseline: sync);
// - for each partition the plan writes (the kernel and the ramdisk): erase it, that is
//   write 0xFF over the whole partition (the updater through the flash layer's erase
//   request, the baseline with dd from a file of 0xFF bytes), write the image onto it (the
//   updater in chunks of 16384 bytes, the baseline with dd bs=16384 conv=notrunc) and
//   compare the image with what the partition holds (the updater in chunks of 8192 bytes,
//   the baseline with cmp -n).
// The simulated flash is one chip ("/simflash/chip") under the device files, which mirror
// their windows of it: what the layer erases or writes goes into the chip and into the
// device file. The baseline does the same: each of its erases and writes goes into the
// device file and, with a second dd at the partition's offset (seek), into the chip.
// The updater also unlocks each partition, keeps its progress file and rewrites the FIS
// entry of each written partition. The flash is reset to its old contents outside the
// timing: the device files are written anew and taken onto the chip by one request of the
// layer. Neither side shows the tools' own chatter (dd's record counts): the updater keeps
// it for its log, the baseline runs dd with status=none. A failed step of either side ends
// the benchmark's loop with what failed.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/mtd.h"
#include "updt/flash.h"
#include "updt/main.h"
#include "vlib/error.h"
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

std::string ReadText(const std::string &path)
{
    std::string text;
    if (FILE *fp = fopen(path.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof(buf), fp))
            text += buf;
        fclose(fp);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The file written whole; false when it cannot be (its sandbox removed under it, say).
bool TryWriteFile(const std::string &path, const std::string &bytes)
{
    FILE *fp = fopen(path.c_str(), "wb");
    bool ok = fp && fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    return fp ? fclose(fp) == 0 && ok : false;
}

// A file of the set-up: without it nothing can run.
void WriteFile(const std::string &path, const std::string &bytes)
{
    if (!TryWriteFile(path, bytes)) {
        perror(path.c_str());
        abort();
    }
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

// The tool of that name on the PATH, linked into the sandbox; a tool that is missing stays
// missing there, and the side that runs it fails and says so.
void Link(const std::string &abs, const char *tool)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string real = dirs.substr(at, end - at) + "/" + tool;
        if (end > at && access(real.c_str(), X_OK) == 0) {
            fs::create_directories(fs::path(gRoot + abs).parent_path());
            fs::create_symlink(real, gRoot + abs);
            return;
        }
        at = end + 1;
    }
    fprintf(stderr, "%s: not found on the PATH\n", tool);
}

// The flash as the previous firmware left it.
bool ResetFlash()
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
        if (!TryWriteFile(gRoot + "/dev/mtd" + std::to_string(i), bytes) ||
            !TryWriteFile(gRoot + "/simflash/mtd" + std::to_string(i) + ".offset",
                          std::to_string(p.offset)))
            return false;
    }
    // The layer takes the files onto the chip at its first request.
    PLAT_MTD *mtd = PlatMtdOpen((gRoot + "/dev/mtd0").c_str(), O_RDONLY);
    mtd_info_user info;
    bool taken = mtd && PlatMtdIoctl(mtd, MEMGETINFO, &info) == 0;
    PlatMtdClose(mtd);
    return taken && TryWriteFile(gRoot + "/simflash/journal", "");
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
    // Fault settings of the simulated flash, as the demo takes them, to watch a failing side.
    if (const char *faults = getenv("VELM_SIMFLASH_FAULTS"))
        WriteFile(gRoot + "/simflash/faults", std::string(faults) + "\n");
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
    if (!ResetFlash())
        abort();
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

// What failed, with the error record the library left.
std::string Failure(const char *what)
{
    char buf[128];
    const char *szFile = VLIBCErrFileGet();
    snprintf(buf, sizeof(buf), "%s [0x%04X %s:%d]", what, VLIBCErrGet(), szFile ? szFile : "",
             VLIBCErrLineGet());
    return buf;
}

void BM_UpdaterFlash(benchmark::State &state)
{
    QuietStderr quiet;
    for (auto _ : state) {
        state.PauseTiming();
        if (!ResetFlash()) {
            state.SkipWithError(("the flash cannot be reset below " + gRoot).c_str());
            break;
        }
        UPDTLoadBantamLayout();
        if (UPDTInitPatchInfo(gFis.data(), (int)gFis.size()) != 0) {
            state.SkipWithError(Failure("the flash plan failed").c_str());
            break;
        }
        state.ResumeTiming();
        if (UPDTBackupOldPartition(gFis.data(), (int)gFis.size()) != 0) {
            state.SkipWithError(Failure("the flash backup failed").c_str());
            break;
        }
        if (UPDTDoPatch(gFis.data(), (int)gFis.size()) != 0) {
            state.SkipWithError(Failure("the flash write failed").c_str());
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 16 * kMiB);
}

// The baseline as one shell script: each step that fails writes its name and status into
// the failure file and ends the script, so that the benchmark can say which one failed.
std::string BaselineScript(const std::string &failFile)
{
    std::string dd = gRoot + "/bin/dd", cmp = gRoot + "/bin/cmp", velm = gRoot + "/.velm";
    std::string chip = gRoot + "/simflash/chip";
    std::string script = "step() { eval \"$2\" || { echo \"$1: status $?\" > " + failFile +
                         "; exit 1; }; };";
    auto quote = [](const std::string &text) {
        std::string q = "'";
        for (char c : text)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    auto step = [&](const std::string &name, const std::string &cmd) {
        script += " step " + quote(name) + " " + quote(cmd) + ";";
    };
    step("rm v@sgoi", "rm -rf v@sgoi");
    step("mkdir v@sgoi", "mkdir -p v@sgoi");
    step("sync .", "sync .");
    for (size_t i = 0; i < std::size(kParts); ++i) {
        std::string dev = gRoot + "/dev/mtd" + std::to_string(i);
        std::string copy = std::string("'v@sgoi/mtd_") + kParts[i].name + "'";
        step("dd mtd" + std::to_string(i) + " into v@sgoi",
             dd + " if=" + dev + " of=" + copy + " bs=16384 conv=fsync status=none");
        step("cmp mtd" + std::to_string(i) + " with its copy", cmp + " " + dev + " " + copy);
    }
    step("sha256sum", "sha256sum v@sgoi/mtd_* > v@sgoi/complete.tmp");
    step("sync complete", "sync v@sgoi/complete.tmp");
    step("mv complete", "mv v@sgoi/complete.tmp v@sgoi/complete");
    step("sync v@sgoi", "sync v@sgoi");
    step("mkdir .velm", "mkdir -p " + velm);
    std::string images;
    for (const Part &p : kParts)
        images += p.file ? std::string(" ") + p.file : "";
    step("sha256sum images", "sha256sum" + images + " > " + velm + "/record.tmp");
    step("sync record", "sync " + velm + "/record.tmp");
    step("mv record", "mv " + velm + "/record.tmp " + velm + "/record");
    step("sync .velm", "sync " + velm);
    for (size_t i = 0; i < std::size(kParts); ++i) {
        if (!kParts[i].file)
            continue;
        std::string n = "mtd" + std::to_string(i);
        std::string dev = gRoot + "/dev/" + n;
        std::string blocks = " bs=" + std::to_string(kErase) + " count=" +
                             std::to_string(kParts[i].size / kErase);
        step("dd erase " + n, dd + " if=" + gErased + " of=" + dev + blocks +
                                  " conv=notrunc status=none");
        step("dd erase chip at " + n, dd + " if=" + gErased + " of=" + chip + blocks + " seek=" +
                                          std::to_string(kParts[i].offset / kErase) +
                                          " conv=notrunc status=none");
        step("dd write " + n, dd + " if=" + kParts[i].file + " of=" + dev +
                                  " bs=16384 conv=notrunc status=none");
        step("dd write chip at " + n, dd + " if=" + kParts[i].file + " of=" + chip +
                                          " bs=16384 seek=" +
                                          std::to_string(kParts[i].offset / 16384) +
                                          " conv=notrunc status=none");
        step("cmp " + n + " with its image", cmp + " -n " + std::to_string(kParts[i].imageLen) +
                                                  " " + kParts[i].file + " " + dev);
    }
    return script;
}

void BM_DdAndCmp(benchmark::State &state)
{
    const std::string failFile = gRoot + "/baseline.failed";
    const std::string script = BaselineScript(failFile);
    for (auto _ : state) {
        state.PauseTiming();
        if (!ResetFlash()) {
            state.SkipWithError(("the flash cannot be reset below " + gRoot).c_str());
            break;
        }
        unlink(failFile.c_str());
        state.ResumeTiming();
        int status = system(script.c_str());
        if (status != 0) {
            std::string why = ReadText(failFile);
            if (why.empty())
                why = "the shell ended with status " + std::to_string(status);
            state.SkipWithError(("baseline step failed: " + why).c_str());
            break;
        }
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
    return reporter.Finish();
}
