/*
 * Checks the firewall's service list and the rule files that refer to its services. Settings in
 * velminfo.conf and definition files go through the enumeration into a linked list that the
 * Registry fixture owns and the tests search by name. The port helpers are tried on their own with
 * hand-built nodes. The Rules tests write per-interface files under /etc/firewall, read them back
 * as an adapter with its rules, ask whether a service is named there, and run the reload against a
 * fake script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../svcconf/svcconf_fixture.hpp"
#include "case_name.hpp"

using velmtest::Port;
using velmtest::ServiceBox;

namespace {

// Copies the strings out so that gtest can compare and print them. A null list gives an empty
// vector, the same as a list without items.
std::vector<std::string> Items(const VLIB_SZLIST *p)
{
    std::vector<std::string> out;
    for (int i = 0; p && i < p->nItem; i++)
        out.push_back(VLIBCSzListGet(p, i));
    return out;
}

class Registry : public ServiceBox {
protected:
    // Frees whatever the last Enum left, so a test that stops at a failed ASSERT leaks nothing.
    ~Registry() override { VELMFirewallServiceFree(list); }

    // Drops the earlier list before it asks for a new one, so a test may call this again. Nodes
    // got from Find belong to the old list and must not be used after that.
    int Enum()
    {
        VELMFirewallServiceFree(list);
        list = nullptr;
        return VELMFirewallServiceEnum(&list);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const VELM_FW_SERVICE *p = list; p; p = p->pNext)
            out.push_back(p->szName);
        return out;
    }
    const VELM_FW_SERVICE *Find(const char *name) { return VELMFirewallServiceFind(list, name); }

    VELM_FW_SERVICE *list = nullptr;
};

// Port settings that bring the optional services into the list: the test below counts 25 builtins
// with them, while SupportKeysAndDefinitionsFollowTheBuiltins, which writes none of them, counts
// 22.
const char *const kAllKeys =
    "admin_port=\"5001\"\nsecure_admin_port=\"5002\"\nhttpport=\"8080\"\nWebDavPort=\"5005\"\n"
    "secure_WebDavPort=\"5006\"\n";

TEST_F(Registry, BuiltinTableInOrderWithItsRows)
{
    box.Write("/etc/velminfo.conf", kAllKeys);
    ASSERT_EQ(Enum(), 25);
    EXPECT_EQ(Names(), (std::vector<std::string>{
                           "ipp", "lpr", "kx40", "bonjour", "iscsitrg", "mfp",
                           "surveillance_ipcam", "snmp", "ftp", "afp", "cifs", "nfs",
                           "webdavs_https", "webdav_http", "http_extra", "https", "http", "findhostd",
                           "ups_server", "netbkp", "mysql", "kvw_https", "kvw", "ssh", "telnet"}));
    const VELM_FW_SERVICE *cifs = Find("cifs");
    ASSERT_NE(cifs, nullptr);
    EXPECT_EQ(Items(cifs->pDstPorts), (std::vector<std::string>{"137", "138", "139", "445"}));
    // Protocol codes as the definitions further down show them: "/tcp" reads as 1 and "/udp" as 2.
    // Here the destination side is 1 and the source side 2, so the two are kept apart.
    EXPECT_EQ(cifs->dstProtocol, 1);
    EXPECT_EQ(Items(cifs->pSrcPorts), std::vector<std::string>{"137"});
    EXPECT_EQ(cifs->srcProtocol, 2);
    EXPECT_STREQ(cifs->szTitleSection, "firewall");
    EXPECT_STREQ(cifs->szTitleKey, "firewall_service_opt_smb");
    const VELM_FW_SERVICE *bonjour = Find("bonjour");
    EXPECT_STREQ(bonjour->szTitleKey, "firewall_service_desc_bonjour");
    EXPECT_STREQ(bonjour->szDescKey, "firewall_service_opt_bonjour");
    EXPECT_EQ(bonjour->portForward, 0);
    EXPECT_EQ(Find("nfs")->dstProtocol, 3);
    // Taken from admin_port in kAllKeys; without that key the port is 5000, as the Providers cases
    // show.
    EXPECT_EQ(Items(Find("kvw")->pDstPorts), std::vector<std::string>{"5001"});
    EXPECT_EQ(Items(Find("webdavs_https")->pDstPorts), std::vector<std::string>{"5006"});
    EXPECT_EQ(Items(Find("surveillance_ipcam")->pDstPorts), std::vector<std::string>{"55900-55910"});
    EXPECT_EQ(Items(Find("mfp")->pDstPorts), std::vector<std::string>{"3240-3259"});
    EXPECT_EQ(Items(Find("findhostd")->pDstPorts),
              (std::vector<std::string>{"1234", "9997", "9998", "9999"}));
    EXPECT_EQ(Find("mysql")->enabled, 1) << "an absent support key counts as yes";
}

struct ProviderCase {
    const char *settings;
    const char *service;
    std::vector<std::string> ports; /* empty: the service is not listed */
};

// gtest finds this by overload and uses it to name the parameter in a failure; without it the
// struct would be printed as raw bytes.
void PrintTo(const ProviderCase &c, std::ostream *os)
{
    *os << c.service << " with " << c.settings;
}

class Providers : public Registry, public ::testing::WithParamInterface<ProviderCase> {};

TEST_P(Providers, PortsComeFromTheSettings)
{
    box.Write("/etc/velminfo.conf", GetParam().settings);
    box.Write("/etc.defaults/velminfo.conf", "maxservices=\"64\"\n");
    // No exact count here, since the settings of a case decide which optional services are listed.
    ASSERT_GT(Enum(), 0);
    const VELM_FW_SERVICE *svc = Find(GetParam().service);
    if (GetParam().ports.empty()) {
        EXPECT_EQ(svc, nullptr);
        return;
    }
    ASSERT_NE(svc, nullptr);
    EXPECT_EQ(Items(svc->pDstPorts), GetParam().ports);
}

// The http_extra cases show that it needs httpport and is dropped by addport="NO". For ftp, an
// absent or empty ftpport gives 21, and a passive range appears when both bounds are set: a lone
// ftplowport adds none, 0 and 0 give 55536-55539, and 5000 with 5010 gives 5000-5010. The 20-digit
// admin_port takes kvw off the list instead of being cut to a shorter number.
INSTANTIATE_TEST_SUITE_P(
    Settings, Providers,
    ::testing::Values(
        ProviderCase{"httpport=\"8080\"\n", "http_extra", {"8080"}},
        ProviderCase{"addport=\"NO\"\nhttpport=\"8080\"\n", "http_extra", {}},
        ProviderCase{"addport=\"yes\"\n", "http_extra", {}},
        ProviderCase{"", "kvw", {"5000"}}, ProviderCase{"", "kvw_https", {"5000"}},
        ProviderCase{"runWebDav=\"no\"\nWebDavPort=\"5005\"\n", "webdav_http", {}},
        ProviderCase{"WebDavPort=\"5005\"\n", "webdav_http", {"5005"}},
        ProviderCase{"", "ftp", {"21"}},
        ProviderCase{"ftpport=\"\"\nftplowport=\"55000\"\n", "ftp", {"21"}},
        ProviderCase{"ftpport=\"2121\"\nftplowport=\"0\"\nftphighport=\"0\"\n", "ftp",
                     {"2121", "55536-55539"}},
        ProviderCase{"ftplowport=\"5000\"\nftphighport=\"5010\"\n", "ftp", {"21", "5000-5010"}},
        ProviderCase{"admin_port=\"12345678901234567890\"\n", "kvw", {}}),
    [](const ::testing::TestParamInfo<ProviderCase> &info) {
        // Several cases share a service (ftp has four), and gtest refuses duplicate test names, so
        // the index goes in front.
        return velmtest::CaseName(std::to_string(info.index) + " " + info.param.service);
    });

TEST_F(Registry, SupportKeysAndDefinitionsFollowTheBuiltins)
{
    box.Write("/etc.defaults/velminfo.conf", "supportmysql=\"no\"\nsupportoff=\"no\"\n");
    box.Write(std::string(velmtest::kSysDir) + "/a",
              Definition("tftp", "69/udp", "src.ports=\"1000:1010/udp\"\nport_forward=yes\n"
                                           "title_key=ui:tftp_title\n"));
    box.Write(std::string(velmtest::kLocalDir) + "/b",
              "[global]\nsupport_key=supportoff\n" + Definition("off1", "7000") +
                  Definition("off2", "7001:7002/tcp"));
    // The three definitions add to the 22 builtins. A service whose support key says no is still
    // listed and counted, with enabled at 0.
    ASSERT_EQ(Enum(), 22 + 3);
    std::vector<std::string> names = Names();
    // Services from definition files stand ahead of the builtin table, so ipp, the first builtin,
    // comes fourth.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"tftp", "off1", "off2", "ipp"}));
    EXPECT_EQ(Find("mysql")->enabled, 0);
    // The support_key in [global] reaches the second service section of its file too.
    EXPECT_EQ(Find("off2")->enabled, 0);
    // Definitions write a range with a colon, 7001:7002, and the list holds it with a dash.
    EXPECT_EQ(Items(Find("off2")->pDstPorts), std::vector<std::string>{"7001-7002"});
    EXPECT_EQ(Find("off2")->dstProtocol, 1);
    const VELM_FW_SERVICE *tftp = Find("tftp");
    EXPECT_EQ(tftp->enabled, 1);
    EXPECT_EQ(tftp->portForward, 1);
    EXPECT_EQ(tftp->dstProtocol, 2);
    EXPECT_EQ(Items(tftp->pSrcPorts), std::vector<std::string>{"1000-1010"});
    EXPECT_STREQ(tftp->szTitle, "tftp title");
    // The part of ui:tftp_title before the colon.
    EXPECT_STREQ(tftp->szTitleSection, "ui");
    EXPECT_EQ(VELMFirewallServiceFind(list, "nosuch"), nullptr);
    EXPECT_EQ(VELMFirewallServiceFind(nullptr, "ftp"), nullptr);
    EXPECT_EQ(VELMFirewallServiceEnum(nullptr), -1);
}

TEST(FirewallPorts, ParseMapAndConvert)
{
    PVLIB_SZLIST items = nullptr;
    ASSERT_EQ(FwServicePortParse("80,443", &items), 0);
    EXPECT_EQ(Items(items), (std::vector<std::string>{"80", "443"}));
    VLIBCSzListFree(items);
    // This parser takes plain numbers between commas: a range, an empty item, a space or a letter
    // fails the whole string. The output stays null then, so there is nothing to free.
    for (const char *bad : {"20-21", "", "80,", ",80", "8 0", "x"}) {
        items = nullptr;
        EXPECT_EQ(FwServicePortParse(bad, &items), -1) << bad;
        EXPECT_EQ(items, nullptr);
    }
    for (int code : {-1, 0, 4, 100})
        EXPECT_EQ(FwProtocolMap(code), 0);
    for (int code : {1, 2, 3})
        EXPECT_EQ(FwProtocolMap(code), code);

    // Linked as a, c, b. The node a gives "20-21", and b, whose end is 0, gives the single port
    // "69". The node c, with 5 as its third argument, adds no port. The protocol comes from b
    // because it is last in the chain, not last declared.
    VELM_SERVICE_CONF_PORT a = Port(20, 21, 1, 1), b = Port(69, 0, 0, 2), c = Port(9, 0, 5, 1);
    a.pNext = &c;
    c.pNext = &b;
    int protocol = -1;
    items = nullptr;
    ASSERT_EQ(FwServicePortsFromConf(&a, &protocol, &items), 0);
    EXPECT_EQ(Items(items), (std::vector<std::string>{"20-21", "69"}));
    EXPECT_EQ(protocol, 2) << "the protocol of the last node";
    VLIBCSzListFree(items);
    EXPECT_EQ(FwServicePortsFromConf(nullptr, &protocol, &items), -1);
}

class Rules : public ServiceBox {
protected:
    // Returns the number of rules kept, or -1. The adapter put in *pp is the caller's to free,
    // also when the count is 0.
    int Read(const std::string &iface, VELM_FW_ADAPTER **pp)
    {
        return VELMFirewallRuleGetByAdapter(Host("/etc/firewall").c_str(), iface.c_str(), pp);
    }
    // Puts the id before the ports, so one comparison shows which rules were kept, in what order
    // and with which ports.
    std::vector<std::string> Ports(const VELM_FW_ADAPTER *a)
    {
        std::vector<std::string> out;
        for (const VELM_FW_RULES *r = a->pRules; r; r = r->pNext)
            out.push_back(std::to_string(r->id) + " " + r->szPorts);
        return out;
    }
};

// Two of the rules survive. RULE_1 loses the unknown name, so SYS:ftp,nosuch,ssh becomes
// SYS:ftp,ssh; RULE_2 has no known name left and goes. RULE_3 keeps its 5000 characters whole.
// RULE_4 has no allow key, RULE_x no number and RULE_5 no keys, so they are left out, as is
// [OTHER].
TEST_F(Rules, ReadsAdapterAndRulesFilteringServiceNames)
{
    std::string longPorts(5000, '1');
    box.Write("/etc/firewall/eth0.conf",
              "[ADAPTER_eth0]\npolicy=\"2\"\n"
              "[RULE_1]\nports=\"SYS:ftp,nosuch,ssh\"\nenabled=\"1\"\nsource=\"10.0.0.0/8\"\n"
              "protocol=\"3\"\nallow=\"1\"\n"
              "[RULE_2]\nports=\"SYS:nosuch\"\nenabled=1\nsource=x\nprotocol=1\nallow=1\n"
              "[RULE_3]\nports=\"" + longPorts + "\"\nenabled=0\nsource=x\nprotocol=0\nallow=0\n"
              "[RULE_4]\nports=80\nenabled=1\nsource=x\nprotocol=-5\n"
              "[RULE_x]\nports=80\nenabled=1\nsource=x\nprotocol=1\nallow=1\n"
              "[OTHER]\nkey=1\n[RULE_5]\n");
    VELM_FW_ADAPTER *a = nullptr;
    ASSERT_EQ(Read("eth0", &a), 2);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->szName, "eth0");
    EXPECT_EQ(a->policy, 2);
    EXPECT_EQ(Ports(a), (std::vector<std::string>{"1 SYS:ftp,ssh", "3 " + longPorts}));
    EXPECT_EQ(a->pRules->enabled, 1);
    EXPECT_STREQ(a->pRules->szSource, "10.0.0.0/8");
    EXPECT_EQ(a->pRules->protocol, 3);
    EXPECT_EQ(a->pRules->pNext->protocol, 1) << "a protocol not above 0 reads as 1";
    EXPECT_EQ(a->pRules->pNext->enabled, 0);
    VELMFirewallAdapterFree(a);
}

TEST_F(Rules, MissingFileGivesAnEmptyAdapterAndBadNamesFail)
{
    VELM_FW_ADAPTER *a = nullptr;
    ASSERT_EQ(Read("eth9", &a), 0);
    ASSERT_NE(a, nullptr);
    // The name is not filled in from the argument: without a file the adapter stays blank.
    EXPECT_STREQ(a->szName, "");
    EXPECT_EQ(a->policy, 0);
    EXPECT_EQ(a->pRules, nullptr);
    VELMFirewallAdapterFree(a);
    // A well-formed rule file just outside the folder, where "../secret" would lead if it were
    // simply joined to the path. The -1 therefore comes from the name being refused, not from a
    // missing file.
    box.Write("/etc/secret.conf", "[RULE_1]\nports=80\nenabled=1\nsource=x\nprotocol=1\nallow=1\n");
    for (const char *bad : {"../secret", "a/b", "", ".", ".."}) {
        a = nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(Read(bad, &a), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(a, nullptr);
    }
    EXPECT_EQ(VELMFirewallRuleGetByAdapter(nullptr, "eth0", &a), -1);
    VELMFirewallAdapterFree(nullptr);
    VELMFirewallBufRuleFree(nullptr);
}

// A pointer that already holds a rule is refused and left as it was, since overwriting it would
// lose the rule. The one free at the end is therefore enough.
TEST(RuleInit, AllocatesAnEmptyRuleOnlyIntoANullPointer)
{
    VELM_FW_RULES *r = nullptr;
    ASSERT_EQ(VELMFirewallBufRuleInit(&r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->szPorts, "");
    EXPECT_EQ(r->pNext, nullptr);
    VELM_FW_RULES *same = r;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFirewallBufRuleInit(&r), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(r, same);
    VELMFirewallBufRuleFree(r);
}

TEST_F(Rules, CheckExistAnswersWhetherARuleNamesTheService)
{
    EXPECT_EQ(VELMFirewallServCheckExist("ftp"), 0) << "no /etc/firewall";
    box.Mkdir("/etc/firewall");
    EXPECT_EQ(VELMFirewallServCheckExist("ftp"), 0) << "an empty /etc/firewall";
    box.Write("/etc/firewall/eth0.conf",
              "[RULE_1]\nports=\"SYS:ssh,ftp\"\nenabled=1\nsource=x\nprotocol=1\nallow=1\n");
    // Accepted although .conf is not at the end of the name: the next call still answers 1.
    box.Write("/etc/firewall/eth1.conf.bak", "");
    EXPECT_EQ(VELMFirewallServCheckExist("ftp"), 1);
    // Whole names are compared, so the beginning of "ftp" does not match.
    EXPECT_EQ(VELMFirewallServCheckExist("ft"), 0);
    EXPECT_EQ(VELMFirewallServCheckExist("telnet"), 0);
    box.Write("/etc/firewall/README", "");
    // The stray name turns the answer into a failure even though eth0.conf still names ftp, so
    // callers must tell -1 from 0 and 1.
    EXPECT_EQ(VELMFirewallServCheckExist("ftp"), -1) << "a name without .conf";
    EXPECT_EQ(VELMFirewallServCheckExist(nullptr), -1);
}

// A plain file stands where the folder should be, so opening it as a directory fails. That must
// differ from the missing folder above, which answers 0.
TEST_F(Rules, CheckExistFailsOnAFolderThatCannotBeListed)
{
    // Read as "no rule names it", a service still in use could be removed.
    box.Write("/etc/firewall", "[RULE_1]\nports=\"SYS:ftp\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFirewallServCheckExist("ftp"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
}

TEST_F(Rules, ReloadRunsTheFirewallScript)
{
    int one = 1;
    ASSERT_EQ(VELMFirewallRulesReload("/some/folder", &one), 0);
    ASSERT_EQ(VELMFirewallReload(), 0);
    // From here on the script fails, and the reload has to report that as VLIB_ERR_CHILD.
    fakes.Install(velmtest::kFwScript, {{"*", "", 3}});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFirewallReload(), -1) << "a script that failed loaded no rules";
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    // The script gets the number behind the pointer and then the folder. VELMFirewallReload passes
    // 0 and /etc/firewall. The third line is the failed run: the script was started, and the log
    // kept the two calls made before the fake was replaced.
    EXPECT_EQ(fakes.CallLines(velmtest::kFwScript),
              (std::vector<std::string>{"force-reload 1 /some/folder",
                                        "force-reload 0 " + Host("/etc/firewall"),
                                        "force-reload 0 " + Host("/etc/firewall")}));
    // With the script gone the reload fails as well, rather than passing as nothing to do.
    std::remove(Host(velmtest::kFwScript).c_str());
    EXPECT_EQ(VELMFirewallReload(), -1);
    EXPECT_EQ(VELMFirewallRulesReload(nullptr, &one), -1);
    EXPECT_EQ(VELMFirewallRulesReload("/x", nullptr), -1);
}

}  // namespace
