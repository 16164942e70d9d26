// Cache-file put and get of 100,000 keys through the library (values scrambled on
// the way in and out) beside the plain dbopen calls on the same unscrambled values;
// the ratio of each pair is the scrambler's cost.
#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vlib/bdb.h"

namespace {

// Times filling and reading a B-tree file, once through the library and once through dbopen. main
// first builds the keys and values in memory, then the two files for the get benchmarks, and only
// then starts timing. gKeys and gValues run in parallel, the value at an index belonging to the
// key at that index, and stay unchanged afterwards. The put helpers hand back an error text, which
// the benchmarks pass on to SkipWithError.
constexpr int kKeys = 100000;
std::string gDir;
std::vector<std::string> gKeys, gValues;

void MakeData()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, and tmpl holds
    // the real folder name afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "bdbbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        abort();
    gDir = tmpl;
    for (int i = 0; i < kKeys; i++) {
        char key[32];
        // For i = 42 the key is USER000042 and its value starts with uid=1042. The zero padding
        // makes byte order equal number order, so the puts arrive in ascending key order.
        snprintf(key, sizeof(key), "USER%06d", i);
        gKeys.emplace_back(key);
        gValues.push_back("uid=" + std::to_string(1000 + i) +
                          ":gid=100:home=/volume1/homes/" + key);
    }
}

std::string FreshFile(const char *name)
{
    std::string path = gDir + "/" + name;
    // Without this a second iteration would overwrite the keys of the first instead of growing an
    // empty tree. The result is ignored because on the first call there is no file yet.
    unlink(path.c_str());
    return path;
}

/* Every key put into a fresh file the plain way; an error text or nullptr. */
const char *RawPutAll(const char *name)
{
    DB *db = dbopen(FreshFile(name).c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, nullptr);
    if (!db)
        return "dbopen failed";
    const char *err = nullptr;
    for (int i = 0; i < kKeys; i++) {
        DBT k = {gKeys[i].data(), gKeys[i].size()}, v = {gValues[i].data(), gValues[i].size()};
        // A failed put is remembered but does not end the loop, so the file is still closed below
        // before the error is returned.
        if (db->put(db, &k, &v, 0) != 0)
            err = "put failed";
    }
    // Closing writes cached pages out, and it happens inside the timed loop of BM_RawPut, so that
    // cost counts as part of the put.
    db->close(db);
    return err;
}

/* The same through the library. */
const char *CachePutAll(const char *name)
{
    VLIB_BDB *db = VLIBCBdbOpen(FreshFile(name).c_str(), O_RDWR | O_CREAT, 0);
    if (!db)
        return "open failed";
    const char *err = nullptr;
    for (int i = 0; i < kKeys; i++) {
        if (VLIBCBdbSet(db, gKeys[i].data(), gKeys[i].size(), gValues[i].data(),
                        gValues[i].size()) != 0)
            err = "set failed";
    }
    VLIBCBdbClose(db);
    return err;
}

/* The files the gets read, made before any benchmark runs, so that the benchmarks can
 * run in any order. */
void MakeGetFiles()
{
    if (RawPutAll("raw-get.db") || CachePutAll("cache-get.db"))
        abort();
}

void BM_RawPut(benchmark::State &state)
{
    for (auto _ : state) {
        if (const char *err = RawPutAll("raw.db")) {
            state.SkipWithError(err);
            return;
        }
    }
    // One iteration handles all kKeys keys, so the reported rate is per key, not per file.
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_CachePut(benchmark::State &state)
{
    for (auto _ : state) {
        if (const char *err = CachePutAll("cache.db")) {
            state.SkipWithError(err);
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_RawGet(benchmark::State &state)
{
    DB *db = dbopen((gDir + "/raw-get.db").c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
    if (!db) {
        state.SkipWithError("dbopen failed");
        return;
    }
    std::string value;
    for (auto _ : state) {
        // Stays -1 while every get succeeds; otherwise it keeps the index for the message, since
        // the inner break leaves only the key loop.
        int failed = -1;
        for (int i = 0; i < kKeys; i++) {
            DBT k = {gKeys[i].data(), gKeys[i].size()}, v;
            if (db->get(db, &k, &v, 0) != 0) {
                failed = i;
                break;
            }
            // dbopen's get returns a pointer into memory the database owns, so the bytes are
            // copied out; value is reused to keep its capacity between keys.
            value.assign((const char *)v.data, v.size);
            benchmark::DoNotOptimize(value);
        }
        if (failed >= 0) {
            state.SkipWithError(("get of key " + gKeys[failed] + " failed").c_str());
            break;
        }
    }
    db->close(db);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_CacheGet(benchmark::State &state)
{
    VLIB_BDB *db = VLIBCBdbOpen((gDir + "/cache-get.db").c_str(), O_RDONLY, 0);
    if (!db) {
        state.SkipWithError("open failed");
        return;
    }
    // The same buf and cb go into every get, and buf is released once after the loop, also when a
    // get failed.
    void *buf = nullptr;
    size_t cb = 0;
    for (auto _ : state) {
        int failed = -1;
        for (int i = 0; i < kKeys; i++) {
            if (VLIBCBdbGet(db, gKeys[i].data(), gKeys[i].size(), &buf, &cb) != 0) {
                failed = i;
                break;
            }
            benchmark::DoNotOptimize(buf);
        }
        if (failed >= 0) {
            state.SkipWithError(("get of key " + gKeys[failed] + " failed").c_str());
            break;
        }
    }
    VLIBCBdbFree(buf);
    VLIBCBdbClose(db);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_RawPut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachePut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheGet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Built before Initialize, which removes the flags it recognises from argv, so the reporter
    // sees the full command line.
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeData();
    MakeGetFiles();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must wait until the benchmarks have run, because the get files live in this folder.
    std::filesystem::remove_all(gDir);

    printf("\n%d keys per run", kKeys);
    // Each entry holds a label, the library benchmark and its baseline; the names must match the
    // functions registered above.
    reporter.PrintRatios("ms", {{"cache put", "BM_CachePut", "BM_RawPut"},
                                {"cache get", "BM_CacheGet", "BM_RawGet"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
