// Looking up each of 2,000 shares by name. The library's way, VELMShareGet, takes
// lock_smb shared, opens the share database (with its staleness check against
// smb.conf), reads the share's packed record and unpacks it into a share record. The
// plain way does what a look-up without the database must: for each name it opens
// smb.conf, reads it line by line to the share's section header (compared without
// case), collects the section's key=value lines and builds the same record from them
// with VELMShareAlloc (the lists taken as written, not resolved). Both run on the same
// smb.conf in one temporary system root; the database is built once before the timed
// runs.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "velm/share.h"
#include "vlib/root.h"

namespace {

constexpr int kShares = 2000;
std::string gRoot;
std::vector<std::string> gNames;

void Write(const std::string &abs, const std::string &text)
{
    std::filesystem::path p = gRoot + abs;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

void MakeSystem()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "sharesbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        abort();
    gRoot = tmpl;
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
    for (int i = 0; i < kShares; i++) {
        std::string name = "share" + std::to_string(i);
        gNames.push_back(name);
        conf += "[" + name + "]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,ann,nobody\n"
                "\tcomment=\"share number " + std::to_string(i) + "\"\n\tpath=/volume1/" + name +
                "\n\tguest ok=yes\n\tbrowseable=yes\n\tfileindex=no\n\tmediaindex=no\n"
                "\tedit velmacl=no\n\tenable recycle bin=yes\n\trecycle bin admin only=no\n"
                "\thide unreadable=no\n\tftp disable list=no\n\tftp disable modify=no\n"
                "\tftp disable download=no\n\tread list=nobody,nobody\n"
                "\twrite list=nobody,ann,nobody\n\twriteable=yes\n";
    }
    Write(VELM_SMB_CONF, conf);
    std::filesystem::create_directories(gRoot + "/tmp/lock");
    VLIBCRootSet(gRoot.c_str());
    PVELMSHARE s = nullptr;
    if (VELMShareGet(gNames.back().c_str(), &s) != 0)
        abort();
    VELMShareFree(s);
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

void BM_DatabaseGet(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &name : gNames) {
            PVELMSHARE s = nullptr;
            if (VELMShareGet(name.c_str(), &s) != 0)
                state.SkipWithError("look-up failed");
            benchmark::DoNotOptimize(s);
            VELMShareFree(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * kShares);
}

void BM_PlainScan(benchmark::State &state)
{
    const std::string conf = gRoot + VELM_SMB_CONF;
    for (auto _ : state) {
        for (const std::string &name : gNames) {
            std::map<std::string, std::string> keys;
            if (!ScanSection(conf.c_str(), name, keys))
                state.SkipWithError("scan failed");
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
            if (!s)
                state.SkipWithError("record failed");
            benchmark::DoNotOptimize(s);
            VELMShareFree(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * kShares);
}

BENCHMARK(BM_DatabaseGet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeSystem();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    VLIBCRootSet("");
    std::filesystem::remove_all(gRoot);

    printf("\n%d shares, each looked up once per run", kShares);
    reporter.PrintRatios("ms", {{"share look-up", "BM_DatabaseGet", "BM_PlainScan"}});
    benchmark::Shutdown();
    return 0;
}
