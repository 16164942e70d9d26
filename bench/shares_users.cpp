// Looking up each of 10,000 local users by name. The library's way, VELMUserGet, takes
// lock_pw, opens the user cache (six keyed files, with the staleness check), reads the
// user's passwd, shadow and velmuser.conf records and builds the user record. The plain
// way does what a look-up without the cache must: for each name it opens /etc/passwd
// and /etc/shadow, scans each to the user's line and builds the same record from the
// two lines. Both run on the same files in one temporary system root; the cache is
// built once before the timed runs.
//
// Growth: VELMUserGet of 100 names spread over systems of 100, 10,000 and 100,000 local
// users, each in a root of its own made with its cache on first use (the cache's files
// are B-trees, so a look-up should cost a logarithm more with the users), and the
// rebuild of the whole cache (VELMUserDBRebuild) per user: reading the account files
// and filling the B-trees grows with the users and a logarithm. The first look-up of a
// fresh process (a forked child that opens the user cache and looks up one user, and
// exits) at 100, 10,000 and 100,000 users: it checks each cache file it opens once. The
// group cache build (VELMGroupDBRebuild) per group, at 100, 1,000 and 10,000 groups of three
// members each (one a domain name) over a tenth as many shares in smb.conf.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "system_roots.hpp"
#include "velm/group.h"
#include "velm/user.h"
#include "vlib/error.h"
#include "vlib/root.h"

extern char **environ;

namespace {

constexpr int kUsers = 10000;
std::string gRoot;
std::vector<std::string> gNames;

/* A system root with local users user0 ... user<count - 1> and their cache built; the
 * root is made the system's. */
std::string MakeSystem(int count)
{
    const std::string root = benchroot::Fresh("usersbench");
    auto Write = [&root](const std::string &abs, const std::string &text) { benchroot::Write(root + abs, text); };
    std::string passwd, shadow, misc = "#$_@UID__INDEX@_$1024$\n", smb;
    for (int i = 0; i < count; i++) {
        std::string name = "user" + std::to_string(i);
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
    std::filesystem::create_directories(root + "/tmp/lock");
    VLIBCRootSet(root.c_str());
    PVELMUSERDB db = VELMUserDBOpen();
    if (!db)
        abort();
    VELMUserDBClose(db);
    return root;
}

constexpr int kGrowthSample = 100;

/* The root of a system of count users, made on first use, set as the system's. */
void UseGrowthSystem(int count)
{
    benchroot::Use(count, [count] { return MakeSystem(count); });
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

// Looks every name up once; the first name whose look-up failed, or null.
const std::string *LookUpEach(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        PVELMUSER u = nullptr;
        int rc = VELMUserGet(name.c_str(), &u);
        benchmark::DoNotOptimize(u);
        VELMUserFree(u);
        if (rc != 0)
            return &name;
    }
    return nullptr;
}

void BM_CacheGet(benchmark::State &state)
{
    VLIBCRootSet(gRoot.c_str());
    for (auto _ : state) {
        if (const std::string *failed = LookUpEach(gNames)) {
            state.SkipWithError(("look-up of user " + *failed + " failed").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

void BM_PlainScan(benchmark::State &state)
{
    VLIBCRootSet(gRoot.c_str());
    const std::string passwd = gRoot + "/etc/passwd", shadow = gRoot + "/etc/shadow";
    for (auto _ : state) {
        std::string failed;
        for (const std::string &name : gNames) {
            std::string pwLine, spLine;
            if (!ScanFor(passwd.c_str(), name, pwLine) || !ScanFor(shadow.c_str(), name, spLine)) {
                failed = "scan for user " + name + " failed";
                break;
            }
            std::vector<std::string> pw = Fields(pwLine), sp = Fields(spLine);
            PVELMUSER u = nullptr;
            if (pw.size() < 7 || sp.size() < 9 ||
                VELMUserAlloc(&u, pw[0].c_str(), sp[1].c_str(), strtoul(pw[2].c_str(), nullptr, 10),
                              strtoul(pw[3].c_str(), nullptr, 10), pw[4].c_str(), pw[5].c_str(),
                              pw[6].c_str(), sp[7].empty() ? -1 : atoi(sp[7].c_str()), 0, "") != 0) {
                VELMUserFree(u);
                failed = "record of user " + name + " failed";
                break;
            }
            benchmark::DoNotOptimize(u);
            VELMUserFree(u);
        }
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

void BM_GrowthUserGet(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseGrowthSystem(count);
    std::vector<std::string> names;
    for (int i = 1; i <= kGrowthSample; ++i)
        names.push_back("user" + std::to_string((long)i * count / kGrowthSample - 1));
    for (auto _ : state) {
        if (const std::string *failed = LookUpEach(names)) {
            state.SkipWithError(("look-up of user " + *failed + " failed").c_str());
            break;
        }
    }
    GrowthOps(state, kGrowthSample);
}

void BM_GrowthCacheRebuild(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseGrowthSystem(count);
    for (auto _ : state) {
        if (VELMUserDBRebuild() != 0) {
            state.SkipWithError("user cache rebuild failed");
            break;
        }
    }
    GrowthOps(state, count);
}

constexpr const char *kFirstLookUp = "--first-look-up";

void BM_GrowthFirstLookUp(benchmark::State &state)
{
    const int count = (int)state.range(0);
    UseGrowthSystem(count);
    const std::string name = "user" + std::to_string(count / 2);
    const std::string root = VLIBCRootGet();
    for (auto _ : state) {
        /* This program again, started afresh: no verdict on a cache file is remembered. */
        char *argv[] = {(char *)"bench", (char *)kFirstLookUp, (char *)root.c_str(), (char *)name.c_str(), nullptr};
        pid_t pid = -1;
        int status = -1;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(("first look-up of " + name + " failed").c_str());
            break;
        }
    }
    GrowthOps(state, 1);
}

/* A root of groups groups (three members each, one a domain name) over groups / 10 shares,
 * made on first use, set as the system's. */
void UseGroupSystem(int groups)
{
    benchroot::Use(-groups, [groups] {
        const std::string root = MakeSystem(100);
        std::string group, smb = "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n";
        for (int i = 0; i < groups; i++)
            group += "group" + std::to_string(i) + ":x:" + std::to_string(70000 + i) + ":user1,user2,DOM\\ann\n";
        for (int i = 0; i < groups / 10; i++)
            smb += "[share" + std::to_string(i) + "]\n\tpath=/volume1/share" + std::to_string(i) + "\n";
        benchroot::Write(root + "/etc/group", group);
        benchroot::Write(root + "/etc/group_desc", "");
        benchroot::Write(root + "/usr/velm/etc/smb.conf", smb);
        return root;
    });
}

void BM_GrowthGroupBuild(benchmark::State &state)
{
    const int groups = (int)state.range(0);
    UseGroupSystem(groups);
    for (auto _ : state) {
        if (VELMGroupDBRebuild() != 0) {
            state.SkipWithError("group cache rebuild failed");
            break;
        }
    }
    GrowthOps(state, groups);
}

BENCHMARK(BM_CacheGet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrowthUserGet)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowthCacheRebuild)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowthFirstLookUp)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowthGroupBuild)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    /* The first look-up of a fresh process: root, name. */
    if (argc == 4 && strcmp(argv[1], kFirstLookUp) == 0) {
        VLIBCRootSet(argv[2]);
        PVELMUSER u = nullptr;
        if (VELMUserGet(argv[3], &u) == 0 && u) {
            VELMUserFree(u);
            return 0;
        }
        fprintf(stderr, "look-up of %s in %s failed [0x%04X]\n", argv[3], argv[2], VLIBCErrGet());
        return 1;
    }
    RatioReporter reporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    gRoot = MakeSystem(kUsers);
    for (int i = 0; i < kUsers; i++)
        gNames.push_back("user" + std::to_string(i));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchroot::RemoveAll();

    printf("\n%d local users, each looked up once per run", kUsers);
    reporter.PrintRatios("ms", {{"user look-up", "BM_CacheGet", "BM_PlainScan"}});
    reporter.PrintGrowth({{"user look-up", "BM_GrowthUserGet", {100, 10000, 100000}, "", 2, "log"},
                          {"user cache rebuild", "BM_GrowthCacheRebuild", {100, 10000, 100000}, "", 2, "log"},
                          {"first look-up of a process", "BM_GrowthFirstLookUp", {100, 10000, 100000}, "", 2, "log"},
                          {"group cache build", "BM_GrowthGroupBuild", {100, 1000, 10000}, "", 2, "log"}});
    benchmark::Shutdown();
    return reporter.Finish();
}
