// String list and string map on 100,000 strings, beside std::vector<std::string> and
// std::unordered_map doing the same work; prints the ratio of each pair.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace {

constexpr int kStrings = 100000;
constexpr int kCaseLookups = 1000;

std::vector<std::string> gNames;     // shuffled
std::vector<std::string> gUpper;     // the same names upper-cased, for caseless finds
PVLIB_SZLIST gByteList = nullptr;    // sorted in byte order
PVLIB_SZLIST gCaseList = nullptr;    // sorted in collation order
std::vector<std::string> gSorted;    // byte order
std::vector<std::string> gCaseSorted;

void MakeNames()
{
    std::mt19937 rng(42);
    for (int i = 0; i < kStrings; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Share-%c%06d-volume", 'a' + i % 26, i);
        gNames.push_back(name);
    }
    std::shuffle(gNames.begin(), gNames.end(), rng);
    for (const auto &n : gNames) {
        std::string u = n;
        std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return std::toupper(c); });
        gUpper.push_back(u);
    }
    gSorted = gNames;
    std::sort(gSorted.begin(), gSorted.end());
    gCaseSorted = gNames;
    std::sort(gCaseSorted.begin(), gCaseSorted.end(),
              [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    gByteList = VLIBCSzListAlloc(0);
    for (const auto &n : gNames)
        VLIBCSzListPush(&gByteList, n.c_str());
    gCaseList = VLIBCSzListAlloc(gByteList->cbTotal);
    for (const auto &n : gNames)
        VLIBCSzListPush(&gCaseList, n.c_str());
    VLIBCSzListSort(gByteList, VLIB_SZLIST_SORT_BYTE);
    VLIBCSzListSort(gCaseList, VLIB_SZLIST_SORT_CASE);
}

void BM_ListPush(benchmark::State &state)
{
    for (auto _ : state) {
        PVLIB_SZLIST p = VLIBCSzListAlloc(0);
        for (const auto &n : gNames)
            VLIBCSzListPush(&p, n.c_str());
        benchmark::DoNotOptimize(p->nItem);
        VLIBCSzListFree(p);
    }
}

void BM_VectorPush(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<std::string> v;
        for (const auto &n : gNames)
            v.push_back(n);
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_ListSortedInsert(benchmark::State &state)
{
    for (auto _ : state) {
        PVLIB_SZLIST p = VLIBCSzListAlloc(0);
        VLIBCSzListSort(p, VLIB_SZLIST_SORT_BYTE);
        for (const auto &n : gNames)
            VLIBCSzListPush(&p, n.c_str());
        benchmark::DoNotOptimize(p->nItem);
        VLIBCSzListFree(p);
    }
}

void BM_VectorSortedInsert(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<std::string> v;
        for (const auto &n : gNames)
            v.insert(std::lower_bound(v.begin(), v.end(), n), n);
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_ListFind(benchmark::State &state)
{
    for (auto _ : state) {
        long hits = 0;
        for (const auto &n : gNames)
            hits += VLIBCSzListFind(gByteList, n.c_str()) >= 0;
        benchmark::DoNotOptimize(hits);
    }
}

void BM_VectorFind(benchmark::State &state)
{
    for (auto _ : state) {
        long hits = 0;
        for (const auto &n : gNames)
            hits += std::binary_search(gSorted.begin(), gSorted.end(), n);
        benchmark::DoNotOptimize(hits);
    }
}

void BM_ListCaseFind(benchmark::State &state)
{
    for (auto _ : state) {
        long hits = 0;
        for (int i = 0; i < kCaseLookups; ++i)
            hits += VLIBCSzListCaseFind(gCaseList, gUpper[i].c_str()) >= 0;
        benchmark::DoNotOptimize(hits);
    }
}

void BM_VectorCaseFind(benchmark::State &state)
{
    auto less = [](const std::string &a, const std::string &b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    };
    for (auto _ : state) {
        long hits = 0;
        for (int i = 0; i < kCaseLookups; ++i)
            hits += std::binary_search(gCaseSorted.begin(), gCaseSorted.end(), gUpper[i], less);
        benchmark::DoNotOptimize(hits);
    }
}

void BM_MapSet(benchmark::State &state)
{
    for (auto _ : state) {
        PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
        for (const auto &n : gNames)
            VLIBCSzHashSetValue(&h, n.c_str(), "value");
        benchmark::DoNotOptimize(h->nItems);
        VLIBCSzHashFree(h);
    }
}

void BM_UnorderedSet(benchmark::State &state)
{
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> m;
        for (const auto &n : gNames)
            m[n] = "value";
        benchmark::DoNotOptimize(m.size());
    }
}

void BM_MapGet(benchmark::State &state)
{
    PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
    for (const auto &n : gNames)
        VLIBCSzHashSetValue(&h, n.c_str(), "value");
    for (auto _ : state) {
        long hits = 0;
        for (const auto &n : gNames)
            hits += VLIBCSzHashGetValue(h, n.c_str()) != nullptr;
        benchmark::DoNotOptimize(hits);
    }
    VLIBCSzHashFree(h);
}

void BM_UnorderedGet(benchmark::State &state)
{
    std::unordered_map<std::string, std::string> m;
    for (const auto &n : gNames)
        m[n] = "value";
    for (auto _ : state) {
        long hits = 0;
        for (const auto &n : gNames)
            hits += m.find(n) != m.end();
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(BM_ListPush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSortedInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VectorSortedInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ListFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCaseFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorCaseFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedGet)->Unit(benchmark::kMillisecond);

std::string BaseName(const std::string &name)
{
    return name.substr(0, name.find('/'));
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    MakeNames();
    std::printf("%d strings; caseless finds: %d look-ups in collation order\n", kStrings, kCaseLookups);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::map<std::string, double> t;
    for (const auto &[name, time] : reporter.times)
        t[BaseName(name)] = time;
    const char *pairs[][3] = {
        {"push", "BM_ListPush", "BM_VectorPush"},
        {"sorted insert", "BM_ListSortedInsert", "BM_VectorSortedInsert"},
        {"find", "BM_ListFind", "BM_VectorFind"},
        {"caseless find", "BM_ListCaseFind", "BM_VectorCaseFind"},
        {"map set", "BM_MapSet", "BM_UnorderedSet"},
        {"map get", "BM_MapGet", "BM_UnorderedGet"},
    };
    std::printf("\n%-14s %12s %12s %8s\n", "operation", "vlib ms", "std ms", "ratio");
    for (const auto &p : pairs) {
        if (t.count(p[1]) && t.count(p[2]))
            std::printf("%-14s %12.2f %12.2f %8.2f\n", p[0], t[p[1]], t[p[2]], t[p[1]] / t[p[2]]);
    }
    VLIBCSzListFree(gByteList);
    VLIBCSzListFree(gCaseList);
    benchmark::Shutdown();
    return 0;
}
