// Looking up each of 2,000 shares by name. The library's way, VELMShareGet, takes
// lock_smb shared, opens the share database (with its staleness check against
// smb.conf), reads the share's packed record and unpacks it into a share record. The
// plain way does what a look-up without the database must: for each name it opens
// smb.conf, reads it line by line to the share's section header (compared without
// case), collects the section's key=value lines and builds the same record from them
// with VELMShareAlloc (the lists taken as written, not resolved). Both run on the same
// smb.conf in one temporary system root; the database is built once before the timed
// runs.
//
// Growth: VELMShareGet of 100 names spread over systems of 10, 1,000 and 10,000 shares
// (every share of the smallest), each system in a root of its own, made with its
// database on first use. The database is a B-tree, so a look-up should cost a logarithm
// more with the shares. And the rebuild of the whole database from smb.conf
// (VELMShareDBRebuild) per share, on the same systems: reading smb.conf, resolving each
// share's three lists and filling the B-tree grows with the shares and a logarithm.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "system_roots.hpp"
#include "velm/share.h"
#include "vlib/root.h"

namespace {

constexpr int kShares = 2000;
std::string gRoot;
std::vector<std::string> gNames;

/* A system root with shares share0 ... share<count - 1> in smb.conf and its share
 * database built; the root is made the system's. */
std::string MakeSystem(int count)
{
    const std::string root = benchroot::Fresh("sharesbench");
    auto Write = [&root](const std::string &abs, const std::string &text) { benchroot::Write(root + abs, text); };
    Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nann:x:1026:100::/var/services/homes/ann:/bin/sh\n");
    Write("/etc/shadow", "root:*:10933:0:99999:7:::\nann:$6$s$h:19000:0:99999:7:::\n");
    Write("/etc/velmuser.conf", "#$_@UID__INDEX@_$1027$\nann:0:\n");
    Write("/usr/velm/etc/private/smbpasswd", "");
    Write("/etc/velmappprivilege.conf", "");
    Write("/etc/group", "administrators:x:101:\nusers:x:100:ann\n");
    Write("/etc/group_desc", "");
    Write("/etc/velminfo.conf", "ldapbinded=\"no\"\n");
    Write("/etc.defaults/velminfo.conf", "maxdisks=\"4\"\n");
    std::string conf = "[global]\n\tworkgroup = WG\n";
    for (int i = 0; i < count; i++) {
        std::string name = "share" + std::to_string(i);
        conf += "[" + name + "]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,ann,nobody\n"
                "\tcomment=\"share number " + std::to_string(i) + "\"\n\tpath=/volume1/" + name +
                "\n\tguest ok=yes\n\tbrowseable=yes\n\tfileindex=no\n\tmediaindex=no\n"
                "\tedit velmacl=no\n\tenable recycle bin=yes\n\trecycle bin admin only=no\n"
                "\thide unreadable=no\n\tftp disable list=no\n\tftp disable modify=no\n"
                "\tftp disable download=no\n\tread list=nobody,nobody\n"
                "\twrite list=nobody,ann,nobody\n\twriteable=yes\n";
    }
    Write(VELM_SMB_CONF, conf);
    std::filesystem::create_directories(root + "/tmp/lock");
    VLIBCRootSet(root.c_str());
    PVELMSHARE s = nullptr;
    if (VELMShareGet(("share" + std::to_string(count - 1)).c_str(), &s) != 0)
        abort();
    VELMShareFree(s);
    return root;
}

constexpr int kGrowthSample = 100;

/* The root of a system of count shares, made on first use, set as the system's. */
void UseGrowthSystem(int count)
{
    benchroot::Use(count, [count] { return MakeSystem(count); });
}

std::string Trim(const char *sz)
{
    size_t len = strlen(sz);
    size_t b = strspn(sz, " \t");
    while (len > b && strchr(" \t\r\n", sz[len - 1]))
        len--;
    std::string t(sz + b, len - b);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        t = t.substr(1, t.size() - 2);
    return t;
}

/* The keys of the share's section, read from the start of the file. */
bool ScanSection(const char *szPath, const std::string &name, std::map<std::string, std::string> &keys)
{
    FILE *fp = fopen(szPath, "r");
    if (!fp)
        return false;
    const std::string header = "[" + name + "]";
    char buf[4096];
    bool in = false;
    while (fgets(buf, sizeof(buf), fp)) {
        std::string line = Trim(buf);
        if (!line.empty() && line[0] == '[') {
            if (in)
                break;
            in = strcasecmp(line.c_str(), header.c_str()) == 0;
            continue;
        }
        size_t eq = line.find('=');
        if (in && eq != std::string::npos)
            keys[Trim(line.substr(0, eq).c_str())] = Trim(line.substr(eq + 1).c_str());
    }
    fclose(fp);
    return in;
}

// Looks every name up once; the first name whose look-up failed, or null.
const std::string *LookUpEach(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        PVELMSHARE s = nullptr;
        int rc = VELMShareGet(name.c_str(), &s);
        benchmark::DoNotOptimize(s);
        VELMShareFree(s);
        if (rc != 0)
            return &name;
    }
    return nullptr;
}

void BM_DatabaseGet(benchmark::State &state)
{
    VLIBCRootSet(gRoot.c_str());
    for (auto _ : state) {
        if (const std::string *failed = LookUpEach(gNames)) {
            state.SkipWithError(("look-up of share " + *failed + " failed").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kShares);
}

void BM_PlainScan(benchmark::State &state)
{
    VLIBCRootSet(gRoot.c_str());
    const std::string conf = gRoot + VELM_SMB_CONF;
    for (auto _ : state) {
        std::string failed;
        for (const std::string &name : gNames) {
            std::map<std::string, std::string> keys;
            if (!ScanSection(conf.c_str(), name, keys)) {
                failed = "scan for share " + name + " failed";
                break;
            }
            VELMSHARE t = {};
            t.szName = const_cast<char *>(name.c_str());
            t.szComment = const_cast<char *>(keys["comment"].c_str());
            t.szPath = const_cast<char *>(keys["path"].c_str());
            t.szDenyList = const_cast<char *>(keys["invalid users"].c_str());
            t.szRWList = const_cast<char *>(keys["write list"].c_str());
            t.szROList = const_cast<char *>(keys["read list"].c_str());
            t.fType = ShareFTypeGetFromConf(keys["guest ok"].c_str(), keys["writeable"].c_str());
            t.browseable = keys["browseable"] != "no";
            t.status = keys["enable recycle bin"] == "yes" ? VELM_SHARE_STATUS_RECYCLE : 0;
            t.lenEncKey = 32;
            PVELMSHARE s = VELMShareAlloc(&t);
            if (!s) {
                failed = "record of share " + name + " failed";
                break;
            }
            benchmark::DoNotOptimize(s);
            VELMShareFree(s);
        }
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kShares);
}

void BM_GrowthShareGet(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseGrowthSystem(count);
    const int sample = count < kGrowthSample ? count : kGrowthSample;
    std::vector<std::string> names;
    for (int i = 1; i <= sample; ++i)
        names.push_back("share" + std::to_string((long)i * count / sample - 1));
    for (auto _ : state) {
        if (const std::string *failed = LookUpEach(names)) {
            state.SkipWithError(("look-up of share " + *failed + " failed").c_str());
            break;
        }
    }
    GrowthOps(state, sample);
}

void BM_GrowthDatabaseRebuild(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseGrowthSystem(count);
    for (auto _ : state) {
        if (VELMShareDBRebuild() != 0) {
            state.SkipWithError("share database rebuild failed");
            break;
        }
    }
    GrowthOps(state, count);
}

BENCHMARK(BM_DatabaseGet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrowthShareGet)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowthDatabaseRebuild)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    gRoot = MakeSystem(kShares);
    for (int i = 0; i < kShares; i++)
        gNames.push_back("share" + std::to_string(i));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchroot::RemoveAll();

    printf("\n%d shares, each looked up once per run", kShares);
    reporter.PrintRatios("ms", {{"share look-up", "BM_DatabaseGet", "BM_PlainScan"}});
    reporter.PrintGrowth({{"share look-up", "BM_GrowthShareGet", {10, 1000, 10000}, "", 2, "log"},
                          {"share db rebuild", "BM_GrowthDatabaseRebuild", {10, 1000, 10000}, "", 2, "log"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
