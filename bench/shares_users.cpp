// Looking up each of 10,000 local users by name. The library's way, VELMUserGet, takes
// lock_pw, opens the user cache (six keyed files, with the staleness check), reads the
// user's passwd, shadow and velmuser.conf records and builds the user record. The plain
// way does what a look-up without the cache must: for each name it opens /etc/passwd
// and /etc/shadow, scans each to the user's line and builds the same record from the
// two lines. Both run on the same files in one temporary system root; the cache is
// built once before the timed runs.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "velm/user.h"
#include "vlib/root.h"

namespace {

constexpr int kUsers = 10000;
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
    std::string tmpl = (std::filesystem::temp_directory_path() / "usersbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        abort();
    gRoot = tmpl;
    std::string passwd, shadow, misc = "#$_@UID__INDEX@_$1024$\n", smb;
    for (int i = 0; i < kUsers; i++) {
        std::string name = "user" + std::to_string(i);
        gNames.push_back(name);
        passwd += name + ":x:" + std::to_string(1024 + i) + ":100:User " + std::to_string(i) +
                  ":/var/services/homes/" + name + ":/bin/sh\n";
        shadow += name + ":$6$salt$" + std::to_string(i * 7919) + ":19000:0:99999:7:::\n";
        misc += name + ":0:\n";
        smb += name + ":" + std::to_string(1024 + i) + ":" + std::string(32, 'X') + ":" +
               std::string(32, 'Y') + ":[U          ]:LCT-00000000:\n";
    }
    Write("/etc/passwd", passwd);
    Write("/etc/shadow", shadow);
    Write("/etc/velmuser.conf", misc);
    Write("/usr/velm/etc/private/smbpasswd", smb);
    Write("/etc/velmappprivilege.conf", "");
    Write("/etc/velminfo.conf", "ldapbinded=\"no\"\n");
    std::filesystem::create_directories(gRoot + "/tmp/lock");
    VLIBCRootSet(gRoot.c_str());
    PVELMUSERDB db = VELMUserDBOpen();
    if (!db)
        abort();
    VELMUserDBClose(db);
}

/* The line of the name in a colon-separated file, read from its start. */
bool ScanFor(const char *szPath, const std::string &name, std::string &line)
{
    FILE *fp = fopen(szPath, "r");
    if (!fp)
        return false;
    char buf[1024];
    bool found = false;
    while (fgets(buf, sizeof(buf), fp)) {
        if (strncmp(buf, name.c_str(), name.size()) == 0 && buf[name.size()] == ':') {
            line = buf;
            found = true;
            break;
        }
    }
    fclose(fp);
    return found;
}

std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t pos; (pos = line.find_first_of(":\n", start)) != std::string::npos; start = pos + 1)
        f.push_back(line.substr(start, pos - start));
    return f;
}

void BM_CacheGet(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &name : gNames) {
            PVELMUSER u = nullptr;
            if (VELMUserGet(name.c_str(), &u) != 0)
                state.SkipWithError("look-up failed");
            benchmark::DoNotOptimize(u);
            VELMUserFree(u);
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

void BM_PlainScan(benchmark::State &state)
{
    const std::string passwd = gRoot + "/etc/passwd", shadow = gRoot + "/etc/shadow";
    for (auto _ : state) {
        for (const std::string &name : gNames) {
            std::string pwLine, spLine;
            if (!ScanFor(passwd.c_str(), name, pwLine) || !ScanFor(shadow.c_str(), name, spLine))
                state.SkipWithError("scan failed");
            std::vector<std::string> pw = Fields(pwLine), sp = Fields(spLine);
            PVELMUSER u = nullptr;
            if (pw.size() < 7 || sp.size() < 9 ||
                VELMUserAlloc(&u, pw[0].c_str(), sp[1].c_str(), strtoul(pw[2].c_str(), nullptr, 10),
                              strtoul(pw[3].c_str(), nullptr, 10), pw[4].c_str(), pw[5].c_str(),
                              pw[6].c_str(), sp[7].empty() ? -1 : atoi(sp[7].c_str()), 0, "") != 0)
                state.SkipWithError("record failed");
            benchmark::DoNotOptimize(u);
            VELMUserFree(u);
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

BENCHMARK(BM_CacheGet)->Unit(benchmark::kMillisecond)->Iterations(1);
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

    printf("\n%d local users, each looked up once per run", kUsers);
    reporter.PrintRatios("ms", {{"user look-up", "BM_CacheGet", "BM_PlainScan"}});
    benchmark::Shutdown();
    return 0;
}
