/*
 * Fetches a domain's user or group list into a temporary file by running the network tool and
 * checking what it wrote. FetchSetupRead comes first: its result picks the protocol and object
 * words that the two fetch functions use. A trusted domain gets one fixed command, repeated with
 * pauses; the own domain gets a plan of controllers and accounts, tried in turn without pauses.
 * Both go through Attempt, which empties the file each time, so after a failure the file may hold
 * part of a list and only a return of 0 makes it usable.
 */
#include "wins_fetch.hpp"

#include <fcntl.h>
#include <algorithm>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "wins_int.hpp"

namespace velm {

namespace {

constexpr int kTrustedAttempts = 5;
constexpr unsigned kTrustedRetrySeconds = 3;
constexpr size_t kControllerEntryMax = 63;

// Object words of the rpc group listing, giving for example "net rpc group list global local -S
// dc1 -P"; the ads method takes the single word "group".
const std::vector<std::string> kGroupListWords = {"group", "list", "global", "local"};

/* The file holds a whole list: not empty, and its last line ends with a line end (a
 * list cut short does not). */
bool WholeList(int fd)
{
    struct stat st;
    char last = 0;
    // The size test must precede pread, since an empty file would give offset -1. pread takes its
    // own offset, so it does not matter where the tool's writing left the shared file position.
    return fstat(fd, &st) == 0 && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 &&
           last == '\n';
}

/* A fetch into the temporary file; it counts when the tool exits with 0 and the file
 * holds a whole list. Returns the tool's status (-1: not run) and sets ok. */
int Attempt(const std::vector<std::string> &argv, const std::string *pPassword,
            const std::string &tmpPath, bool &ok)
{
    ok = false;
    // Opened for reading too because WholeList reads the result back. O_TRUNC keeps an earlier
    // attempt's output from counting, and O_NOFOLLOW refuses a symbolic link at the path.
    int fd = open(tmpPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    int status = RunTool(argv, pPassword, fd, nullptr);
    // A status of 0 with ok false means the tool succeeded but left an empty or cut list.
    ok = status == 0 && WholeList(fd);
    close(fd);
    return status;
}

std::vector<std::string> Command(const std::string &method, const std::vector<std::string> &object,
                                 const std::vector<std::string> &rest)
{
    std::vector<std::string> argv = {kNet, method};
    argv.insert(argv.end(), object.begin(), object.end());
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

/* The controllers of a comma list: each entry up to its first ':' (an address and a
 * port), at most 63 characters, entries that are empty or hold '*' left out. */
std::vector<std::string> Controllers(const std::string &list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // With <=, an empty list still makes one pass, whose empty entry is dropped. "dc1:445,*,dc2"
    // gives "dc1" and "dc2".
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, std::min(end - start, kControllerEntryMax));
        // Without a stop character find_first_of gives npos, and the minimum then keeps the
        // entry's whole length.
        entry.resize(std::min(entry.size(), entry.find_first_of(":\r\n")));
        if (!entry.empty() && entry.find('*') == std::string::npos)
            out.push_back(entry);
        start = end + 1;
    }
    return out;
}

// How to ask for the own domain: extra holds the arguments of the last try, which names no entry
// of controllers.
struct OwnPlan {
    std::string method;
    std::vector<std::string> object;
    std::vector<std::string> extra;
    std::string controllers;
};

/* The plan of the own domain's fetch; false when smb.conf cannot be read: a controller
 * list or realm that cannot be read is none to go without. */
bool PlanOwnDomain(const FetchSetup &setup, OwnPlan &plan)
{
    const bool group = setup.type == VELM_DOMAIN_UG_GROUP;
    if (SmbConfValue("password server", 128, plan.controllers) < 0)
        return false;
    plan.object = {group ? "group" : "user"};
    if (!setup.isADS) {
        plan.method = "rpc";
        char szPdc[16] = "";
        // Here one '*' is enough to have the whole list replaced by the PDC's address. If that
        // lookup fails the list stays, and Controllers later drops its '*' entries.
        if ((plan.controllers.empty() || plan.controllers.find('*') != std::string::npos) &&
            VELMWinIGetPDCIP(szPdc) == 1)
            plan.controllers = szPdc;
        if (group)
            plan.object = kGroupListWords;
        return true;
    }
    plan.method = "ads";
    // An ADS member set to NT4 enumeration asks by rpc instead; the realm serves only the last
    // try, after the listed controllers.
    if (setup.nt4Enum) {
        std::string realm;
        if (SmbConfValue("realm", 256, realm) < 0)
            return false;
        if (!realm.empty())
            plan.extra = {"-S", realm};
        plan.method = "rpc";
        if (group)
            plan.object = kGroupListWords;
    }
    // Unlike the rpc branch above, only an empty list is replaced here; one holding '*' keeps its
    // other entries. A failed lookup is not fatal, as the last try needs no controller.
    if (plan.controllers.empty()) {
        char szKdc[128] = "";
        if (VELMWinIGetKDCIP(szKdc, sizeof(szKdc)) == 1)
            plan.controllers = szKdc;
        else
            VLOG_ERR("query domain user/group fail using kdc ip=%s", szKdc);
    }
    return true;
}

}  // namespace

int FetchSetupRead(int type, FetchSetup &setup)
{
    // Read only to make sure that the workgroup can be had; the value is not kept.
    char szWorkgroup[128] = "";
    if (VELMWinWorkgroupGet(szWorkgroup, sizeof(szWorkgroup)) != 0)
        return -1;
    setup.type = type;
    const int ads = VELMWinIsADS();
    if (ads < 0)
        return -1;
    setup.isADS = ads == 1;
    char szEnum[16] = "";
    // The comparison is exact: "Yes" or a missing key leaves the enumeration off.
    setup.nt4Enum = VLIBCFileGetKeyValue(vlib::rooted("/usr/velm/etc/smbinfo.conf").c_str(),
                                         "enable nt4 enum", szEnum, sizeof(szEnum), 0) > 0 &&
                    strcmp(szEnum, "yes") == 0;
    const bool rpc = !setup.isADS || setup.nt4Enum;
    setup.trustedMethod = rpc ? "rpc" : "ads";
    if (type == VELM_DOMAIN_UG_GROUP && rpc)
        setup.trustedObject = kGroupListWords;
    else
        setup.trustedObject = {type == VELM_DOMAIN_UG_GROUP ? "group" : "user"};
    return 0;
}

int FetchTrustedDomain(const FetchSetup &setup, const std::string &fqdn, const std::string &tmpPath)
{
    // Built once, as each attempt runs the same command.
    const std::vector<std::string> argv =
        Command(setup.trustedMethod, setup.trustedObject, {"-S", fqdn, "-P"});
    for (int attempt = 1; attempt <= kTrustedAttempts; attempt++) {
        bool ok = false;
        if (Attempt(argv, nullptr, tmpPath, ok) != 0)
            VLOG_ERR("Failed to system(%s).", CommandText(argv).c_str());
        else if (!ok)
            VLOG_ERR("get domain user or group fail, get empty list");
        if (ok)
            return 0;
        // No pause follows the last attempt, so five failures wait 4 x 3 = 12 seconds besides the
        // tool's own running time, which RunTool limits for each run.
        if (attempt < kTrustedAttempts)
            PLATPause(kTrustedRetrySeconds);
    }
    return 1;
}

int FetchOwnDomain(const FetchSetup &setup, const std::string &tmpPath)
{
    OwnPlan plan;
    if (!PlanOwnDomain(setup, plan)) {
        VLOG_ERR("query domain user/group fail: smb.conf cannot be read");
        return 1;
    }
    const char *szObject = setup.type == VELM_DOMAIN_UG_GROUP ? "group" : "user";
    char szDomain[129] = "", szUser[1025] = "", szPass[1025] = "";
    // Without a stored account the fetch is not given up: tryBoth goes straight to the machine
    // account.
    const bool haveUser = VELMWinGetWbinfoAuthUser(szDomain, sizeof(szDomain), szUser,
                                                   sizeof(szUser), szPass, sizeof(szPass)) == 0;
    const std::string password = szPass;
    memset(szPass, 0, sizeof(szPass));
    // Attempt resets this on each call, so it tells only of the latest fetch.
    bool ok = false;
    /* The stored account first, then the machine account; entry names the controller. */
    auto tryBoth = [&](const std::vector<std::string> &where, const std::string *pEntry) {
        const char *szMethod = plan.method.c_str();
        if (haveUser) {
            std::vector<std::string> rest = where;
            // Only the user name goes into the arguments; the password reaches the tool on its
            // standard input, so a process listing does not show it.
            rest.insert(rest.end(), {"-U", szUser});
            Attempt(Command(plan.method, plan.object, rest), &password, tmpPath, ok);
            if (ok)
                return true;
            if (pEntry)
                VLOG_ERR("Failed to get %s %s from DC ip %s with domain admin account.", szMethod,
                         szObject, pEntry->c_str());
            else
                VLOG_ERR("Failed to get %s %s with domain admin account.", szMethod, szObject);
        }
        std::vector<std::string> rest = where;
        rest.push_back("-P");
        Attempt(Command(plan.method, plan.object, rest), nullptr, tmpPath, ok);
        if (ok)
            return true;
        if (pEntry)
            VLOG_ERR("Failed to get %s %s from DC ip %s with machine account.", szMethod, szObject,
                     pEntry->c_str());
        else
            VLOG_ERR("Failed to get %s %s with machine account.", szMethod, szObject);
        return false;
    };
    // The first controller that yields a whole list ends the search; each one costs up to two tool
    // runs.
    for (const std::string &entry : Controllers(plan.controllers))
        if (tryBoth({"-S", entry}, &entry))
            return 0;
    // Reached when no controller was listed or all of them failed. plan.extra is empty unless NT4
    // enumeration found a realm, and the tool is then given no server.
    return tryBoth(plan.extra, nullptr) ? 0 : 1;
}

}  // namespace velm
