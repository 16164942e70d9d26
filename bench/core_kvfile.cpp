// Key look-up and key rewrite in a settings file of 1 MiB (20,000 lines), each beside a
// baseline doing the same work with plain system calls:
// - look-up: the library's reader against reading the whole file into memory and
//   scanning it line by line with memchr for the line that starts with "key=";
// - rewrite: the library's writer (temporary file beside the target, synced, given the
//   old owner and mode, renamed over it) against the same steps done by hand: read the
//   file, find the line of the key with memchr, write the same bytes with the new line in
//   its place to a mkstemp file "<file>.XXXXXX", fsync, fchown, fchmod, close and rename.
// The key sought lies near the end, so both sides of each pair read the whole file.
// The file lies in $TMPDIR (scripts/bench.sh points it into the build folder).
//
// Growth: the library's look-up and rewrite of a key near the end of files of the same
// lines at 1 KiB, 1 MiB and 16 MiB. A text file has no index: both read every line
// before the key, and the rewrite writes the whole file again, so both grow with the
// file's bytes.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vlib/kvfile.h"

namespace {

constexpr int kLines = 20000;
const char kFormat[] = "%s=\"%s\"\n";
std::string gDir;
std::string gFile;

std::string KeyName(int i)
{
    char key[32];
    snprintf(key, sizeof(key), "setting_%05d", i);
    return key;
}

void MakeFile()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        abort();
    gDir = tmpl;
    gFile = gDir + "/big.conf";
    FILE *fp = fopen(gFile.c_str(), "w");
    if (!fp)
        abort();
    for (int i = 0; i < kLines; i++)
        fprintf(fp, "%s=\"value number %05d of the test file\"\n", KeyName(i).c_str(), i);
    fclose(fp);
}

const std::string &SoughtKey()
{
    static const std::string key = KeyName(kLines - 3);
    return key;
}

// The whole file, read with one open, fstat and read.
bool ReadWhole(const char *path, std::vector<char> &buf, struct stat &st)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fstat(fd, &st) == 0;
    buf.resize(ok ? (size_t)st.st_size : 0);
    size_t got = 0;
    while (ok && got < buf.size()) {
        ssize_t n = read(fd, buf.data() + got, buf.size() - got);
        ok = n > 0;
        got += ok ? (size_t)n : 0;
    }
    close(fd);
    return ok;
}

// The start of the line that begins with key, or null.
const char *FindLine(const std::vector<char> &buf, const std::string &key)
{
    const char *p = buf.data(), *end = buf.data() + buf.size();
    while (p < end) {
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *lineEnd = nl ? nl : end;
        if ((size_t)(lineEnd - p) >= key.size() && memcmp(p, key.data(), key.size()) == 0)
            return p;
        p = lineEnd + 1;
    }
    return nullptr;
}

bool WriteAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

void BM_ScanBaseline(benchmark::State &state)
{
    const std::string key = SoughtKey() + "=";
    std::vector<char> buf;
    struct stat st;
    for (auto _ : state) {
        if (!ReadWhole(gFile.c_str(), buf, st)) {
            state.SkipWithError(("read of " + gFile + " failed").c_str());
            break;
        }
        benchmark::DoNotOptimize(FindLine(buf, key));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buf.size());
}

void BM_KeyLookup(benchmark::State &state)
{
    char value[128];
    for (auto _ : state) {
        if (VLIBCFileGetKeyValue(gFile.c_str(), SoughtKey().c_str(), value, sizeof(value), 0) <= 0) {
            state.SkipWithError(("key " + SoughtKey() + " not found").c_str());
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}

void BM_RewriteBaseline(benchmark::State &state)
{
    const std::string key = SoughtKey() + "=";
    std::vector<char> buf;
    struct stat st;
    int n = 0;
    for (auto _ : state) {
        if (!ReadWhole(gFile.c_str(), buf, st)) {
            state.SkipWithError(("read of " + gFile + " failed").c_str());
            break;
        }
        const char *line = FindLine(buf, key);
        if (!line) {
            state.SkipWithError(("key " + SoughtKey() + " not found").c_str());
            break;
        }
        const char *lineEnd = (const char *)memchr(line, '\n', (size_t)(buf.data() + buf.size() - line));
        lineEnd = lineEnd ? lineEnd + 1 : buf.data() + buf.size();
        char newLine[128];
        int cbLine = snprintf(newLine, sizeof(newLine), kFormat, SoughtKey().c_str(),
                              ("rewritten " + std::to_string(n++)).c_str());
        std::string tmp = gFile + ".XXXXXX";
        int fd = mkstemp(tmp.data());
        bool ok = fd >= 0 && WriteAll(fd, buf.data(), (size_t)(line - buf.data())) &&
                  WriteAll(fd, newLine, (size_t)cbLine) &&
                  WriteAll(fd, lineEnd, (size_t)(buf.data() + buf.size() - lineEnd)) &&
                  fsync(fd) == 0 && fchown(fd, st.st_uid, st.st_gid) == 0 &&
                  fchmod(fd, st.st_mode & 07777) == 0;
        ok = fd >= 0 && close(fd) == 0 && ok && rename(tmp.c_str(), gFile.c_str()) == 0;
        if (!ok) {
            unlink(tmp.c_str());
            state.SkipWithError(("rewrite of " + gFile + " by hand failed").c_str());
            break;
        }
    }
}

void BM_KeyRewrite(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        std::string value = "rewritten " + std::to_string(n++);
        if (VLIBCFileSetKeyValue(gFile.c_str(), SoughtKey().c_str(), value.c_str(), kFormat) != 1) {
            state.SkipWithError(("rewrite of key " + SoughtKey() + " failed").c_str());
            break;
        }
    }
}

// Growth files: lines of the same form as the file above, made on first use, up to a size.
struct GrowthFile {
    std::string path, key;
};

const GrowthFile &GrowthFileOf(long kib)
{
    static std::map<long, GrowthFile> made;
    GrowthFile &f = made[kib];
    if (f.path.empty()) {
        f.path = gDir + "/growth" + std::to_string(kib) + ".conf";
        FILE *fp = fopen(f.path.c_str(), "w");
        if (!fp)
            abort();
        std::vector<std::string> keys;
        for (long bytes = 0, i = 0; bytes < kib * 1024; ++i) {
            char key[32];
            snprintf(key, sizeof(key), "setting_%06ld", i);
            keys.emplace_back(key);
            bytes += fprintf(fp, "%s=\"value number %06ld of the test file\"\n", key, i);
        }
        fclose(fp);
        f.key = keys[keys.size() - (keys.size() > 3 ? 3 : 1)];
    }
    return f;
}

void BM_GrowthKeyLookup(benchmark::State &state)
{
    const GrowthFile &f = GrowthFileOf(state.range(0));
    char value[128];
    for (auto _ : state) {
        if (VLIBCFileGetKeyValue(f.path.c_str(), f.key.c_str(), value, sizeof(value), 0) <= 0) {
            state.SkipWithError(("key " + f.key + " not found in " + f.path).c_str());
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    GrowthOps(state, 1);
}

void BM_GrowthKeyRewrite(benchmark::State &state)
{
    const GrowthFile &f = GrowthFileOf(state.range(0));
    int n = 0;
    for (auto _ : state) {
        std::string value = "rewritten " + std::to_string(n++);
        if (VLIBCFileSetKeyValue(f.path.c_str(), f.key.c_str(), value.c_str(), kFormat) != 1) {
            state.SkipWithError(("rewrite of key " + f.key + " in " + f.path + " failed").c_str());
            break;
        }
    }
    GrowthOps(state, 1);
}

BENCHMARK(BM_ScanBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyRewrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowthKeyLookup)->Arg(1)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowthKeyRewrite)->Arg(1)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeFile();
    printf("file: %s, %ju bytes, %d lines\n", gFile.c_str(),
           (uintmax_t)std::filesystem::file_size(gFile), kLines);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove_all(gDir);

    reporter.PrintRatios("us", {{"key look-up", "BM_KeyLookup", "BM_ScanBaseline"},
                                {"key rewrite", "BM_KeyRewrite", "BM_RewriteBaseline"}});
    // Both read (and the rewrite writes) the whole file: linear in its bytes.
    reporter.PrintGrowth({{"key look-up", "BM_GrowthKeyLookup", {1, 1024, 16384}, "KiB", 16384, "bytes"},
                          {"key rewrite", "BM_GrowthKeyRewrite", {1, 1024, 16384}, "KiB", 16384, "bytes"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
