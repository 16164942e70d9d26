// What the join reads from the domain tools and the private files: the answer of
// "nmblookup -A", the "workgroup" file, the error output of "kinit" and "adsinfo", in
// that order. Invariants: a NetBIOS name taken from the answer or the file can stand in a
// configuration line (no control character, none of the characters a workgroup refuses,
// no leading '-') and is stored as exactly "Workgroup: NAME\n"; the Kerberos message of
// the state file is one clean line no longer than the first error line; a realm read from
// "adsinfo" holds only the realm's characters.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/wins.h"
#include "vlib/kvfile.h"
#include "wins/join_int.hpp"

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
    box.Mkdir("/var/log");
    box.Mkdir("/etc");
    box.Mkdir("/usr/velm/etc/private");
    box.Script("/usr/velm/bin/nmblookup", "cat " + velmfuzz::Path("/fuzz/nmblookup.out") + "\n");
    box.Script("/usr/velm/sbin/kinit", "cat " + velmfuzz::Path("/fuzz/kinit.err") + " >&2\nexit 1\n");
    box.Script("/usr/velm/bin/velmsyncdctime", "exit 0\n");
}

bool Clean(const std::string &text)
{
    return velm::JoinTextClean(text.c_str()) && text.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    std::vector<std::string> parts = velmfuzz::Split(data, size, 4);
    velmfuzz::Put("/fuzz/nmblookup.out", parts[0]);
    velmfuzz::Put("/usr/velm/etc/private/workgroup", parts[1]);
    velmfuzz::Put("/fuzz/kinit.err", parts[2]);
    velmfuzz::Put("/usr/velm/etc/private/adsinfo", parts[3]);

    char name[128];
    if (WINIReadADSWorkgroup(name, sizeof(name)) == 0)
        FUZZ_CHECK(memchr(name, 0, sizeof(name)) && velm::JoinNetbiosNameValid(name),
                   std::string("stored name: ") + name);
    if (WINIWorkgroup(name, sizeof(name), "10.0.0.1") == 0) {
        FUZZ_CHECK(velm::JoinNetbiosNameValid(name) && parts[0].find(name) != std::string::npos,
                   std::string("name from nmblookup: ") + name);
        const std::string stored =
            velmtest::ReadHostFile(velmfuzz::Path("/usr/velm/etc/private/workgroup"));
        FUZZ_CHECK(stored == std::string("Workgroup: ") + name + "\n", "workgroup file: " + stored);
    }

    velmfuzz::Put("/var/log/winlock.state", "");
    VELMWINJOIN req;
    memset(&req, 0, sizeof(req));
    char domain[] = "CORP", user[] = "admin", password[] = "pw";
    req.szDomain = domain;
    req.szUser = user;
    req.szPassword = password;
    strcpy(req.szRealm, "CORP.EXAMPLE.COM");
    FUZZ_CHECK(WINIDoKrb5Login(&req, 0) == -1, "kinit failed but the login succeeded");
    char message[1024] = "";
    if (VLIBCFileGetKeyValue(velmfuzz::Path("/var/log/winlock.state").c_str(), "WINIDoKrb5Login",
                             message, sizeof(message), 0) > 0) {
        const std::string first = parts[2].substr(0, parts[2].find('\n'));
        FUZZ_CHECK(Clean(message) && (strcmp(message, "Error System.") == 0 ||
                                      strlen(message) <= first.size()),
                   std::string("kinit message: ") + message);
    }

    const std::string realm = velm::AdsInfoRealm();
    FUZZ_CHECK(realm.empty() || velm::JoinRealmValid(realm.c_str()), "realm: " + realm);
    return 0;
}
