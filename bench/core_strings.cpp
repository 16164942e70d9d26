// String list and string map on 100,000 strings, each beside a baseline doing the same
// work: std::vector<std::string> for push, sorted insert (20,000 strings, each put at its
// lower_bound) and binary-search find; for the caseless find, a binary search over the
// same names in the same collation order whose comparison upper-cases both texts and
// compares them with the same ICU collator (ucol_strcoll) directly, as the library's
// comparison does; std::unordered_map<std::string, std::string> for map set (from an
// empty map, growing) and map get. Prints the ratio of each pair.
//
// Growth: the same operations of the library alone at 1,000, 100,000 and 1,000,000
// strings, each figure the cost of one operation: push (a list filled from empty), sorted
// insert (1,000 new strings put into a copy of a byte-sorted list of that size that has
// room for them), find (1,000 strings of a byte-sorted list looked up), map set (a map
// filled from empty) and map get (1,000 keys of a filled map looked up).
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "vlib/szhash.h"
#include "vlib/szlist.h"
#include "vlib/unicode.h"

namespace {

constexpr int kStrings = 100000;
constexpr int kCaseLookups = 1000;
constexpr int kSortedInserts = 20000;

std::vector<std::string> gNames;     // shuffled
std::vector<std::string> gUpper;     // the same names upper-cased, for caseless finds
PVLIB_SZLIST gByteList = nullptr;    // sorted in byte order
PVLIB_SZLIST gCaseList = nullptr;    // sorted in collation order
std::vector<std::string> gSorted;    // byte order
std::vector<std::string> gCaseSorted;  // collation order, as the library sorted it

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
    gByteList = VLIBCSzListAlloc(0);
    for (const auto &n : gNames)
        VLIBCSzListPush(&gByteList, n.c_str());
    gCaseList = VLIBCSzListAlloc(gByteList->cbTotal);
    for (const auto &n : gNames)
        VLIBCSzListPush(&gCaseList, n.c_str());
    VLIBCSzListSort(gByteList, VLIB_SZLIST_SORT_BYTE);
    VLIBCSzListSort(gCaseList, VLIB_SZLIST_SORT_CASE);
    for (int i = 0; i < gCaseList->nItem; ++i)
        gCaseSorted.emplace_back(VLIBCSzListGet(gCaseList, i));
}

// Growth fixtures: 1,000,000 names in a shuffled order and 1,000 more to insert; per size
// the first names as a byte-sorted list and as a map, made on first use (out of line, so
// that an instruction count of a benchmark's own calls leaves them out).
constexpr long kGrowthMax = 1000000;
constexpr int kGrowthSample = 1000;
std::vector<std::string> gGrowthNames;
std::vector<std::string> gGrowthExtra;

void MakeGrowthNames()
{
    std::mt19937 rng(7);
    for (long i = 0; i < kGrowthMax + kGrowthSample; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Share-%c%07ld-volume", 'a' + (int)(i % 26), i);
        gGrowthNames.push_back(name);
    }
    std::shuffle(gGrowthNames.begin(), gGrowthNames.end(), rng);
    gGrowthExtra.assign(gGrowthNames.end() - kGrowthSample, gGrowthNames.end());
    gGrowthNames.resize(kGrowthMax);
    // Copies made in the shuffled order lie in that order in memory: read one after the
    // other, the names cost the same at every size (the shuffled originals lie scattered,
    // and a push of 1,000,000 of them measured their cache misses, not the list).
    gGrowthNames = std::vector<std::string>(gGrowthNames.begin(), gGrowthNames.end());
}

// The names of a size that the look-ups ask for, spread over the whole size.
const std::string &Sampled(long size, int i)
{
    return gGrowthNames[(size_t)((long)i * size / kGrowthSample)];
}

[[gnu::noinline]] PVLIB_SZLIST SortedListOf(long size)
{
    static std::map<long, PVLIB_SZLIST> made;
    PVLIB_SZLIST &p = made[size];
    if (!p) {
        // Room for the inserted strings too: a copy takes them without growing.
        size_t cb = VLIB_SZLIST_MIN_SIZE;
        for (long i = 0; i < size; ++i)
            cb += gGrowthNames[(size_t)i].size() + 5;
        for (const auto &n : gGrowthExtra)
            cb += n.size() + 5;
        p = VLIBCSzListAlloc((int)cb);
        for (long i = 0; i < size; ++i)
            VLIBCSzListPush(&p, gGrowthNames[(size_t)i].c_str());
        VLIBCSzListSort(p, VLIB_SZLIST_SORT_BYTE);
    }
    return p;
}

[[gnu::noinline]] PVLIB_SZHASH MapOf(long size)
{
    static std::map<long, PVLIB_SZHASH> made;
    PVLIB_SZHASH &h = made[size];
    if (!h) {
        h = VLIBCSzHashAlloc(0);
        for (long i = 0; i < size; ++i)
            VLIBCSzHashSetValue(&h, gGrowthNames[(size_t)i].c_str(), "value");
    }
    return h;
}

void BM_GrowthListPush(benchmark::State &state)
{
    const long size = state.range(0);
    for (auto _ : state) {
        PVLIB_SZLIST p = VLIBCSzListAlloc(0);
        for (long i = 0; i < size; ++i)
            VLIBCSzListPush(&p, gGrowthNames[(size_t)i].c_str());
        benchmark::DoNotOptimize(p->nItem);
        VLIBCSzListFree(p);
    }
    GrowthOps(state, (double)size);
}

void BM_GrowthListSortedInsert(benchmark::State &state)
{
    const PVLIB_SZLIST base = SortedListOf(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto *p = static_cast<PVLIB_SZLIST>(std::malloc((size_t)base->cbTotal));
        std::memcpy(p, base, (size_t)base->cbTotal);
        state.ResumeTiming();
        for (const auto &n : gGrowthExtra)
            VLIBCSzListPush(&p, n.c_str());
        benchmark::DoNotOptimize(p->nItem);
        state.PauseTiming();
        VLIBCSzListFree(p);
        state.ResumeTiming();
    }
    GrowthOps(state, kGrowthSample);
}

/* Looks up the sampled names of the size with found(name), true when found. */
template <typename Found>
void LookUpSample(benchmark::State &state, Found found)
{
    const long size = state.range(0);
    for (auto _ : state) {
        long hits = 0;
        for (int i = 0; i < kGrowthSample; ++i)
            hits += found(Sampled(size, i).c_str());
        if (hits != kGrowthSample) {
            state.SkipWithError("a name was not found");
            break;
        }
    }
    GrowthOps(state, kGrowthSample);
}

void BM_GrowthListFind(benchmark::State &state)
{
    const PVLIB_SZLIST list = SortedListOf(state.range(0));
    LookUpSample(state, [list](const char *name) { return VLIBCSzListFind(list, name) >= 0; });
}

void BM_GrowthMapSet(benchmark::State &state)
{
    const long size = state.range(0);
    for (auto _ : state) {
        PVLIB_SZHASH h = VLIBCSzHashAlloc(0);
        for (long i = 0; i < size; ++i)
            VLIBCSzHashSetValue(&h, gGrowthNames[(size_t)i].c_str(), "value");
        benchmark::DoNotOptimize(h->nItems);
        VLIBCSzHashFree(h);
    }
    GrowthOps(state, (double)size);
}

void BM_GrowthMapGet(benchmark::State &state)
{
    const PVLIB_SZHASH h = MapOf(state.range(0));
    LookUpSample(state, [h](const char *name) { return VLIBCSzHashGetValue(h, name) != nullptr; });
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
        for (int i = 0; i < kSortedInserts; ++i)
            VLIBCSzListPush(&p, gNames[i].c_str());
        benchmark::DoNotOptimize(p->nItem);
        VLIBCSzListFree(p);
    }
}

void BM_VectorSortedInsert(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<std::string> v;
        for (int i = 0; i < kSortedInserts; ++i)
            v.insert(std::lower_bound(v.begin(), v.end(), gNames[i]), gNames[i]);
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

// Upper-cased UTF-16 copy of a UTF-8 text, as the library's comparison makes it.
struct Upper16 {
    UChar text[128];
    int32_t len = 0;
    explicit Upper16(const std::string &utf8)
    {
        UChar wide[128];
        int32_t n = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(wide, 128, &n, utf8.c_str(), -1, &err);
        len = u_strToUpper(text, 128, wide, n, "", &err);
        if (U_FAILURE(err))
            len = -1;
    }
};

void BM_VectorCaseFind(benchmark::State &state)
{
    auto *coll = static_cast<UCollator *>(VLIBCUnicodeOpenCollator());
    auto less = [coll](const std::string &a, const std::string &b) {
        Upper16 ua(a), ub(b);
        return ucol_strcoll(coll, ua.text, ua.len, ub.text, ub.len) == UCOL_LESS;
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
BENCHMARK(BM_ListSortedInsert)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VectorSortedInsert)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCaseFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorCaseFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedGet)->Unit(benchmark::kMillisecond);
#define GROWTH(fn) BENCHMARK(fn)->Arg(1000)->Arg(100000)->Arg(kGrowthMax)->Unit(benchmark::kMicrosecond)
GROWTH(BM_GrowthListPush);
GROWTH(BM_GrowthListSortedInsert);
GROWTH(BM_GrowthListFind);
GROWTH(BM_GrowthMapSet);
GROWTH(BM_GrowthMapGet);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeNames();
    MakeGrowthNames();
    std::printf("%d strings; sorted inserts: %d strings; caseless finds: %d look-ups in "
                "collation order\n", kStrings, kSortedInserts, kCaseLookups);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    reporter.PrintRatios("ms", {{"push", "BM_ListPush", "BM_VectorPush"},
                                {"sorted insert", "BM_ListSortedInsert", "BM_VectorSortedInsert"},
                                {"find", "BM_ListFind", "BM_VectorFind"},
                                {"caseless find", "BM_ListCaseFind", "BM_VectorCaseFind"},
                                {"map set", "BM_MapSet", "BM_UnorderedSet"},
                                {"map get", "BM_MapGet", "BM_UnorderedGet"}});
    // Push, find, set and get cost the same or a logarithm more per operation; a sorted
    // insert finds its place by binary search but then moves every item offset after it,
    // linear in the items.
    reporter.PrintGrowth({{"list push", "BM_GrowthListPush", {1000, 100000, kGrowthMax}, "", 2, "log"},
                          {"list sorted insert", "BM_GrowthListSortedInsert", {1000, 100000, kGrowthMax}, "", 1000, "items"},
                          {"list find", "BM_GrowthListFind", {1000, 100000, kGrowthMax}, "", 2, "log"},
                          {"map set", "BM_GrowthMapSet", {1000, 100000, kGrowthMax}, "", 2, "log"},
                          {"map get", "BM_GrowthMapGet", {1000, 100000, kGrowthMax}, "", 2, "log"}});
    VLIBCSzListFree(gByteList);
    VLIBCSzListFree(gCaseList);
    benchmark::Shutdown();
    return reporter.Finish();
}
