// Trusted domains: their FQDNs and names, the member's own domain, the checked domain
// list and the trusted-domain setting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "domain_fixture.hpp"
#include "files_fork.hpp"
#include "velm/wins.h"
#include "vlib/error.h"
#include "vlib/szlist.h"

using velmtest::Domain;
using velmtest::kNet;
using velmtest::kWbinfo;

namespace {

// These tests drive the trusted-domain calls against scripted wbinfo and net tools. A list build
// stores the verbose wbinfo answer as the trust information, takes the short names from the plain
// answer, checks each through net and writes the domain list. Name lookups read the trust
// information, and the list getter reads the list file, building it first when it is missing.
// These files and a pid file that marks a running builder are the state the calls share, so tests
// seed or remove them to choose a path.
class Trust : public Domain {
protected:
    /* wbinfo lists CORP and four trusted domains; each answers net in its own way. */
    void Domains()
    {
        // The leading lines map an FQDN to its short name, and the sections map the short name
        // back to its FQDN.
        const std::string verbose =
            "CORP.EXAMPLE.COM=CORP\nTRUSTED.EXAMPLE.COM=TRUSTED\nBROKEN.EXAMPLE.COM=BROKEN\n"
            "NOLDAP.EXAMPLE.COM=NOLDAP\nNODNS.EXAMPLE.COM=NODNS\n"
            "[CORP]\nFQDN=corp.example.com\n[TRUSTED]\nFQDN=trusted.example.com\n"
            "[BROKEN]\nFQDN=broken.example.com\n[NOLDAP]\nFQDN=noldap.example.com\n"
            "[NODNS]\nFQDN=nodns.example.com\n";
        // The plain answer also holds an empty line and NOFQDN, which has no section in the
        // verbose answer; neither may reach the list.
        fakes.Install(kWbinfo, {{"-e --verbose", verbose, 0, ""},
                                {"-e", "CORP\nTRUSTED\nBROKEN\n\nNOLDAP\nNODNS\nNOFQDN\n", 0, ""}});
        // Each domain passes at a different step. TRUSTED authenticates; BROKEN fails that but
        // answers info; NOLDAP answers only the DC lookup; NODNS answers nothing. The last rule
        // fails every other call, the own domain's included.
        fakes.Install(kNet, {{"ads auth -S trusted.example.com -P", "", 0, ""},
                             {"ads info -S broken.example.com", "", 0, ""},
                             {"lookup DC noldap.example.com", "", 0, ""},
                             {"*", "", 1, ""}});
    }
    // A failed call returns the marker <failed>, so tests can tell it from a list that is empty.
    std::vector<std::string> ListGet()
    {
        PVLIB_SZLIST list = VLIBCSzListAlloc(512);
        std::vector<std::string> out;
        if (VELMWinTrustDomainListGet(&list) == 0)
            for (int i = 0; i < list->nItem; i++)
                out.emplace_back(VLIBCSzListGet(list, i));
        else
            out.emplace_back("<failed>");
        VLIBCSzListFree(list);
        return out;
    }
};

TEST_F(Trust, FqdnAndNameOfATrustedDomain)
{
    TrustInfo();
    char buf[64];
    // The short name matches in any case, while the reverse lookup returns it as stored, in
    // capitals.
    ASSERT_EQ(VELMWinTrustDomainFQDNGet("trusted", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "trusted.example.com");
    ASSERT_EQ(VELMWinTrustDomainNameGet("trusted.example.com", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "TRUSTED");
    // The FQDN has 19 characters and needs 20 bytes.
    EXPECT_EQ(VELMWinTrustDomainFQDNGet("TRUSTED", buf, 8), -1) << "never cut";
    EXPECT_EQ(VELMWinTrustDomainFQDNGet("OTHER", buf, sizeof(buf)), -1);

    // The trust information is still in place, so this failure is due to the security mode alone.
    SmbConf("\tsecurity=domain\n\tworkgroup=CORP\n");
    EXPECT_EQ(VELMWinTrustDomainFQDNGet("TRUSTED", buf, sizeof(buf)), -1) << "not an ADS member";
    // ADS membership is restored before the file is removed, leaving the missing file as the one
    // cause of the next failure.
    SmbConf("\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n");
    unlink(box.Path("/usr/velm/etc/private/trust_domain_info").c_str());
    EXPECT_EQ(VELMWinTrustDomainNameGet("trusted.example.com", buf, sizeof(buf)), -1);
    EXPECT_TRUE(Logged("trust domain info miss"));
    // The file is put back so that only the support setting can make the last lookup fail.
    TrustInfo();
    box.Write("/etc.defaults/velminfo.conf", "supporttrustdomain=\"no\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinTrustDomainFQDNGet("TRUSTED", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_TRUST_SUPPORT);
}

TEST_F(Trust, OwnDomainIsTheWorkgroupInAnyCase)
{
    EXPECT_EQ(VELMWinIsOwnDomain("corp"), 1);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinIsOwnDomain("TRUSTED"), 0);
    // The answer 0 covers both another domain and a bad argument; only the error code tells them
    // apart.
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NOT_OWN_DOMAIN);
    // The cast gives both list elements the type const char *; a bare nullptr would leave the
    // loop's list without a common type.
    for (const char *bad : {"", (const char *)nullptr}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMWinIsOwnDomain(bad), 0);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
}

TEST_F(Trust, ListHoldsTheOwnDomainAndTrustedDomainsThatAuthenticate)
{
    Domains();
    ASSERT_EQ(VELMWinTrustDomainListBuild(), 0);
    EXPECT_EQ(Private("domain_list"), "CORP\nTRUSTED\n")
        << "the own domain is listed although its check fails";
    // The trust information keeps domains that failed their check; only the domain list is
    // filtered.
    EXPECT_NE(Private("trust_domain_info").find("[NODNS]\nFQDN=nodns.example.com\n"), std::string::npos);
    EXPECT_TRUE(Logged("domain [BROKEN] auth/bind fail"));
    EXPECT_TRUE(Logged("domain [NOLDAP] LDAP service fail"));
    EXPECT_TRUE(Logged("domain [NODNS] DNS check LDAP srv fail"));
    const std::vector<std::string> calls = fakes.CallLines(kNet);
    EXPECT_EQ(calls.front(), "ads auth -P") << "the own domain is asked without -S";
    // The own domain failed to authenticate, so it goes on to the info step like any other, though
    // it is listed regardless.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ads info"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "lookup DC nodns.example.com"), calls.end());
    // A domain that authenticates is accepted at once, with no further step.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "ads info -S trusted.example.com"), calls.end());
    EXPECT_EQ(ListGet(), (std::vector<std::string>{"CORP", "TRUSTED"}));
}

TEST_F(Trust, ATimedOutAnswerIsNoAnswer)
{
    const std::string verbose = "SLOW.EXAMPLE.COM=SLOW\n[SLOW]\nFQDN=slow.example.com\n";
    fakes.Install(kWbinfo, {{"-e --verbose", verbose, 0, ""}, {"-e", "SLOW\n", 0, ""}});
    // The info answer would succeed after 20 seconds, so accepting it late would change the reason
    // logged for SLOW.
    fakes.Install(kNet, {{"ads info -S slow.example.com", "", 0, "exec sleep 20"},
                         {"lookup DC slow.example.com", "", 0, ""},
                         {"*", "", 1, ""}});
    double start = velmtest::MonotonicSeconds();
    ASSERT_EQ(VELMWinTrustDomainListBuild(), 0);
    // The bound lies below the 20 seconds of sleep, which proves that the tool was abandoned and
    // not waited for.
    EXPECT_LT(velmtest::MonotonicSeconds() - start, 15);
    // CORP does not appear in the wbinfo answer at all, so the build adds it by itself.
    EXPECT_EQ(Private("domain_list"), "CORP\n") << "only the member's own domain";
    EXPECT_TRUE(Logged("domain [SLOW] LDAP service fail")) << "info timed out, lookup answered";
}

TEST_F(Trust, RunningBuildersAndFailedToolsChangeNothing)
{
    Domains();
    box.Write("/usr/velm/etc/private/domain_list", "OLD\n");
    box.Write("/usr/velm/etc/private/trust_domain_info", "OLD=1\n");
    // The test's own pid belongs to a live process, so the build takes it for a running builder
    // and returns 0 without starting wbinfo.
    box.Write("/tmp/domain_group.pid", std::to_string(getpid()) + "\n");
    ASSERT_EQ(VELMWinTrustDomainListBuild(), 0);
    EXPECT_EQ(Private("domain_list"), "OLD\n");
    EXPECT_TRUE(fakes.CallLines(kWbinfo).empty());

    /* A pid file whose process is gone no longer counts. */
    pid_t dead = velmtest::ForkRun([] { return 0; });
    // The child must be reaped first, because an unreaped process still holds its pid.
    velmtest::WaitChild(dead);
    box.Write("/tmp/domain_group.pid", std::to_string(dead) + "\n");
    // This rule goes ahead of the one with the same pattern from Domains, so the tool prints
    // something and then fails.
    fakes.Prepend(kWbinfo, {"-e --verbose", "partial\n", 1, ""});
    EXPECT_EQ(VELMWinTrustDomainListBuild(), -1);
    // The pid file is removed on failure too; otherwise it would outlive the failed build.
    EXPECT_FALSE(box.Exists("/tmp/domain_group.pid"));
    EXPECT_TRUE(Logged("can't get domain trust info"));
    EXPECT_EQ(Private("trust_domain_info"), "OLD=1\n");
    EXPECT_EQ(Private("domain_list"), "OLD\n");
}

/* With smb.conf unreadable no domain can be checked, not even the member's own: the list
 * stays as it was and the build says it failed. */
TEST_F(Trust, AListOfNoDomainIsNoAnswerAndKeepsTheFile)
{
    Domains();
    box.Write("/usr/velm/etc/private/domain_list", "CORP\nTRUSTED\n");
    std::filesystem::remove(box.Path("/usr/velm/etc/smb.conf"));
    box.Mkdir("/usr/velm/etc/smb.conf");
    EXPECT_EQ(VELMWinTrustDomainListBuild(), -1);
    EXPECT_EQ(Private("domain_list"), "CORP\nTRUSTED\n");
    /* Every check failing while the own domain is known still lists the own domain. */
    std::filesystem::remove(box.Path("/usr/velm/etc/smb.conf"));
    SmbConf("\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n");
    // Only net is scripted anew; wbinfo still lists all the domains, and each of them now fails
    // every step.
    fakes.Install(kNet, {{"*", "", 1, ""}});
    ASSERT_EQ(VELMWinTrustDomainListBuild(), 0);
    EXPECT_EQ(Private("domain_list"), "CORP\n");
}

TEST_F(Trust, ListIsBuiltWhenMissingAndReadWithoutEmptyLines)
{
    // The carriage return and the blank line must both disappear from the result.
    box.Write("/usr/velm/etc/private/domain_list", "CORP\r\n\nTRUSTED\n");
    EXPECT_EQ(ListGet(), (std::vector<std::string>{"CORP", "TRUSTED"}));
    // No wbinfo call shows that an existing list is read as it stands, without a new build.
    EXPECT_TRUE(fakes.CallLines(kWbinfo).empty());
    unlink(box.Path("/usr/velm/etc/private/domain_list").c_str());
    Domains();
    EXPECT_EQ(ListGet(), (std::vector<std::string>{"CORP", "TRUSTED"}));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinTrustDomainListGet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The list file exists again by now, so the getter fails because of the setting and not for
    // want of a list.
    box.Write("/etc.defaults/velminfo.conf", "supporttrustdomain=\"no\"\n");
    EXPECT_EQ(ListGet(), std::vector<std::string>{"<failed>"});
    EXPECT_EQ(VELMWinTrustDomainListBuild(), -1);
}

TEST_F(Trust, TrustedDomainsAreAlwaysIncludedAndTheSettingIsWritten)
{
    // Trusted domains are reported as included before anything has been set.
    EXPECT_EQ(VELMWinIsEnableTrustDomain(), 1);
    ASSERT_EQ(VELMWinEnableTrustDomainSet(1), 0);
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("enabletrustdomain=\"yes\"\n"), std::string::npos);
    ASSERT_EQ(VELMWinEnableTrustDomainSet(0), 0);
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("enabletrustdomain=\"no\"\n"), std::string::npos);
    // Support is read from the defaults file, whereas the setter writes to the one under /etc.
    box.Write("/etc.defaults/velminfo.conf", "supporttrustdomain=\"no\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinEnableTrustDomainSet(1), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_TRUST_SUPPORT);
}

}  // namespace
