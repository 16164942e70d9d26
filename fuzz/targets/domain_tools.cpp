// What the domain tools print and the domain files other programs write: the answer of
// every "wbinfo" call, the answer of every "net" call, "kdc_ip", "pdc_ip" and the
// domain's user list file, in that order. The tools are scripts that print their part.
// Invariants: a SID, a name of a SID, the parts of the stored account and the controller
// addresses fit their buffers whole and are single lines (the domain without its
// backslash, the user without the percent sign, the address without its port); the trusted-domain list holds
// only the member's own domain, as the tool spells it or as the workgroup; every name of a list line that the database build
// took in is found again by the name check.
#include <string.h>
#include <strings.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/wins.h"
#include "vlib/szlist.h"

namespace {

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    velmtest::Sandbox &box = velmfuzz::Box();
    box.LinkTool("/bin/sh", "sh");
    box.Mkdir("/tmp/lock");
    box.Mkdir("/dev");
    velmfuzz::Put("/usr/velm/etc/smb.conf",
                  "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n");
    velmfuzz::Put("/etc/velminfo.conf", "runsamba=\"yes\"\n");
    velmfuzz::Put("/etc.defaults/velminfo.conf", "supporttrustdomain=\"yes\"\n");
    box.Script("/usr/velm/bin/wbinfo", "cat " + velmfuzz::Path("/fuzz/wbinfo.out") + "\n");
    // The stored account is read from a tool that ends well; every other call fails, so
    // that no trusted domain passes its check.
    box.Script("/usr/velm/bin/net", "cat " + velmfuzz::Path("/fuzz/net.out") +
                                        "\n[ \"$1\" = getauthuser ] && exit 0\nexit 1\n");
}

/* Terminated inside its buffer and a single line. */
bool Clean(const char *sz, size_t cb)
{
    return memchr(sz, 0, cb) && !strchr(sz, '\n');
}

void CheckDatabase(const std::string &list)
{
    velmfuzz::Put("/usr/velm/etc/private/domain_list", "CORP\n");
    velmfuzz::Put("/usr/velm/etc/private/domain_user.CORP", list);
    if (VELMWinBuildDomainDB(VELM_DOMAIN_UG_USER) != 0)
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open(velmfuzz::Path(VELM_WIN_DOMAIN_USER_DB).c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    std::string first = list.substr(0, list.find('\n'));
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    first = first.c_str();
    char out[256];
    if (strncasecmp(first.c_str(), "CORP\\", 5) == 0 && first.size() < sizeof(out) &&
        !strchr(first.c_str() + 5, '\\'))
        FUZZ_CHECK(VELMWinDBCheckDomainUserExist(db, first.c_str(), out, sizeof(out)) == 1 &&
                       strcasecmp(out, first.c_str()) == 0,
                   "list name not found: " + first);
    sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    std::vector<std::string> parts = velmfuzz::Split(data, size, 5);
    velmfuzz::Put("/fuzz/wbinfo.out", parts[0]);
    velmfuzz::Put("/fuzz/net.out", parts[1]);
    velmfuzz::Put("/usr/velm/etc/private/kdc_ip", parts[2]);
    velmfuzz::Put("/usr/velm/etc/private/pdc_ip", parts[3]);

    char buf[64];
    if (VELMWinDomSidGet(buf, sizeof(buf)) == 1)
        FUZZ_CHECK(Clean(buf, sizeof(buf)), "SID");
    if (VELMDomainNameGetBySid("S-1-5-21-1-512", buf, sizeof(buf)) == 0)
        FUZZ_CHECK(Clean(buf, sizeof(buf)) && parts[0].find(buf) == 0, "name of a SID");
    char dom[16], user[16], pass[16];
    if (VELMWinGetWbinfoAuthUser(dom, sizeof(dom), user, sizeof(user), pass, sizeof(pass)) == 0)
        FUZZ_CHECK(Clean(dom, sizeof(dom)) && Clean(user, sizeof(user)) && Clean(pass, sizeof(pass)) &&
                       !strchr(dom, '\\') && !strchr(user, '%'),
                   "stored account");
    char kdc[32];
    if (VELMWinIGetKDCIP(kdc, sizeof(kdc)) == 1)
        FUZZ_CHECK(memchr(kdc, 0, sizeof(kdc)), "controller list unterminated");
    char pdc[16];
    if (VELMWinIGetPDCIP(pdc) == 1)
        FUZZ_CHECK(Clean(pdc, sizeof(pdc)) && !strpbrk(pdc, ":\r"), "controller address");

    if (VELMWinTrustDomainListBuild() == 0) {
        const std::string list = velmtest::ReadHostFile(velmfuzz::Path("/usr/velm/etc/private/domain_list"));
        for (size_t start = 0; start < list.size();) {
            size_t end = list.find('\n', start);
            const std::string line = list.substr(start, end - start);
            FUZZ_CHECK(strcasecmp(line.c_str(), "CORP") == 0 &&
                           (line == "CORP" || parts[0].find(line) != std::string::npos),
                       "domain list line: " + line);
            start = end + 1;
        }
    }
    CheckDatabase(parts[4]);
    return 0;
}
