// Key look-up and key rewrite in a settings file of 1 MiB (20,000 lines), beside a
// plain read of the same file scanned line by line with memchr.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vlib/kvfile.h"

namespace {

constexpr int kLines = 20000;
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

// The key sought lies near the end, so every reader walks the whole file.
const std::string &SoughtKey()
{
    static const std::string key = KeyName(kLines - 3);
    return key;
}

void BM_MemchrScan(benchmark::State &state)
{
    const std::string key = SoughtKey() + "=";
    std::vector<char> buf;
    for (auto _ : state) {
        FILE *fp = fopen(gFile.c_str(), "r");
        fseeko(fp, 0, SEEK_END);
        buf.resize((size_t)ftello(fp));
        rewind(fp);
        size_t n = fread(buf.data(), 1, buf.size(), fp);
        fclose(fp);
        const char *p = buf.data(), *end = buf.data() + n, *found = nullptr;
        while (p < end) {
            const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
            const char *lineEnd = nl ? nl : end;
            if ((size_t)(lineEnd - p) >= key.size() && memcmp(p, key.data(), key.size()) == 0) {
                found = p + key.size();
                break;
            }
            p = lineEnd + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buf.size());
}

void BM_KeyLookup(benchmark::State &state)
{
    char value[128];
    for (auto _ : state) {
        if (VLIBCFileGetKeyValue(gFile.c_str(), SoughtKey().c_str(), value, sizeof(value), 0) <= 0)
            state.SkipWithError("key not found");
        benchmark::DoNotOptimize(value);
    }
}

void BM_KeyRewrite(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        std::string value = "rewritten " + std::to_string(n++);
        if (VLIBCFileSetKeyValue(gFile.c_str(), SoughtKey().c_str(), value.c_str(), "%s=\"%s\"\n") != 1)
            state.SkipWithError("rewrite failed");
    }
}

BENCHMARK(BM_MemchrScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyRewrite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    MakeFile();
    printf("file: %s, %ju bytes, %d lines\n", gFile.c_str(),
           (uintmax_t)std::filesystem::file_size(gFile), kLines);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove_all(gDir);

    auto &t = reporter.times;
    if (!t.count("BM_MemchrScan"))
        return 0;
    double base = t["BM_MemchrScan"];
    printf("\nbaseline read + memchr scan: %.1f us\n", base);
    for (const char *name : {"BM_KeyLookup", "BM_KeyRewrite"})
        if (t.count(name))
            printf("%-14s %10.1f us   ratio to baseline %.2f\n", name + 3, t[name], t[name] / base);
    benchmark::Shutdown();
    return 0;
}
