/*
 * Checks whether ports asked for by a service collide with those of others, and how the web
 * server's virtual host files are read. Each test writes configuration files into a sandbox and
 * then asks; the flag bits choose the sources: 0x2 port forward rules, 0x4 registered firewall
 * services, 0x8 ports from velminfo.conf, 0x10 ports in use. The answer is 1 for a conflict, 0 for
 * none and -1 for an error, and conflicting ports come back as a list that the fixture frees. The
 * later tests read hosts and Listen ports directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../svcconf/svcconf_fixture.hpp"

using velmtest::Nodes;
using velmtest::ServiceBox;

namespace {

const char *const kHttpVhost = "/usr/velm/etc/httpd-vhost.conf-user";
const char *const kHttpsVhost = "/usr/velm/etc/httpd-ssl-vhost.conf-user";

class Conflict : public ServiceBox {
protected:
    ~Conflict() override { VELMServiceConfPortFree(conflicts); }

    // Frees the former list and starts from null, so what the member holds afterwards comes from
    // this call alone; a list must be read before the next Check.
    int Check(const char *skip, const char *ports, const char *protocols, int flags)
    {
        VELMServiceConfPortFree(conflicts);
        conflicts = nullptr;
        return VELMServiceIsPortConflict(skip, ports, protocols, flags, &conflicts);
    }
    void Rule(const std::string &owner, const std::string &sport, const std::string &rport)
    {
        box.Write("/etc/portforward/rule.conf",
                  "[rule1]\nservice_id=\"" + owner + "\"\nprotocol name=\"tcp\"\ns_port=\"" + sport +
                      "\"\nr_port=\"" + rport + "\"\n");
    }

    VELM_SERVICE_CONF_PORT *conflicts = nullptr;
};

TEST_F(Conflict, PortForwardRulesOfOtherServices)
{
    EXPECT_EQ(Check("mine", "8080", "tcp", 0x2), 0) << "no rule file";
    Rule("other", "8000-8100", "9000");
    // 8080 lies in the rule's s_port range 8000-8100. The node names only the shared port, and a
    // single port carries end 0 here.
    ASSERT_EQ(Check("mine", "8080", "tcp", 0x2), 1);
    EXPECT_EQ(Nodes(conflicts), std::vector<std::string>{"8080-0/0/3/0"});
    // The r_port counts too: 9000 lies in 8990:9005, and the result is cut down to that one port.
    ASSERT_EQ(Check("mine", "8990:9005 7000", "tcp", 0x2), 1);
    EXPECT_EQ(Nodes(conflicts), (std::vector<std::string>{"9000-0/0/3/0"}));
    // 8050:8200 and 8000-8100 share 8050-8100. Requests write a range with a colon, the rule file
    // with a dash.
    ASSERT_EQ(Check("mine", "8050:8200", "tcp", 0x2), 1);
    EXPECT_EQ(Nodes(conflicts), (std::vector<std::string>{"8050-8100/1/3/0"}));
    EXPECT_EQ(Check("other", "8080", "tcp", 0x2), 0) << "the rule of a skipped service";
    EXPECT_EQ(Check("mine", "7000", "tcp", 0x2), 0);
    // Ports 1 and 2 do not touch 7000, yet the unusable rule makes the whole check fail instead of
    // being passed over.
    box.Write("/etc/portforward/rule.conf", "[r]\nservice_id=x\ns_port=1\nr_port=2\n");
    EXPECT_EQ(Check("mine", "7000", "tcp", 0x2), -1) << "a rule without its protocol";
    Rule("other", "80-x", "1");
    EXPECT_EQ(Check("mine", "80", "tcp", 0x2), -1) << "a rule port that is no port";
    EXPECT_EQ(Check("mine", "80:", "tcp", 0x2), -1);
}

TEST_F(Conflict, RegisteredFirewallServicesWithAMatchingProtocol)
{
    box.Write(std::string(velmtest::kLocalDir) + "/cam", Definition("cam", "5005:5020/tcp"));
    ASSERT_EQ(Check("mine", "5001:5010", "tcp", 0x4), 1) << "5000 is the admin ports";
    EXPECT_EQ(Nodes(conflicts), std::vector<std::string>{"5005-5010/1/3/0"});
    EXPECT_EQ(Check("mine", "5001:5010", "udp", 0x4), 0);
    EXPECT_EQ(Check("cam", "5001:5010", "tcp", 0x4), 0);
    ASSERT_EQ(Check("mine", "22", "", 0x4), 1) << "ssh, with both protocols";
    // An unknown protocol is an error, while udp above is merely no match.
    EXPECT_EQ(Check("mine", "22", "icmp", 0x4), -1);
}

TEST_F(Conflict, BuiltinPortsReplaceTheListWithAMergedSet)
{
    box.Write("/etc/velminfo.conf", "httpport=\"80\"\nftpport=\"21\"\nftplowport=\"55000\"\n");
    EXPECT_EQ(Check("http", "80", "tcp", 0x8), 0);
    ASSERT_EQ(Check("ftp", "80", "tcp", 0x8), 1);
    // From the merged set a single port comes with end equal to begin, unlike the end 0 of the
    // rule nodes.
    EXPECT_EQ(Nodes(conflicts), std::vector<std::string>{"80-80/0/0/0"});
    EXPECT_EQ(Check("http_extra", "55000", "tcp", 0x8), 0) << "no ftphighport: no passive range";
    box.Write("/etc/velminfo.conf", "ftplowport=\"55000\"\nftphighport=\"55010\"\n"
                                    "syslogport=\"514\"\n");
    // The passive range 55000-55010 now exists and holds 55005. The result is in ascending order,
    // not in the order asked, and 20:22 finds nothing as no ftpport is set.
    ASSERT_EQ(Check("http", "55005,514,20:22", "tcp", 0x8), 1);
    EXPECT_EQ(Nodes(conflicts), (std::vector<std::string>{"514-514/0/0/0", "55005-55005/0/0/0"}));
    EXPECT_EQ(Check("ftp syslog_server", "55005,514", "tcp", 0x8), 0);

    Rule("other", "600-700", "9000");
    // 0xA is 0x2 and 0x8 together: 650 comes from the rule's 600-700, 514 from syslogport.
    ASSERT_EQ(Check("http", "650 514", "tcp", 0xA), 1);
    EXPECT_EQ(Nodes(conflicts), (std::vector<std::string>{"514-514/0/0/0", "650-650/0/0/0"}))
        << "the rule conflicts join the merged set";
    box.Write("/etc/velminfo.conf", "httpport=\"http\"\n");
    EXPECT_EQ(Check("ftp", "80", "tcp", 0x8), -1);
    EXPECT_EQ(Check("ftp", "8x", "tcp", 0x8), -1);
}

TEST_F(Conflict, PortsInUseUnlessTheSkippedServiceHoldsThem)
{
    SocketView("tcp", {8080, 22});
    SocketView("udp6", {5353});
    EXPECT_EQ(Check("", "9000:9010", "tcp,udp", 0x10), 0);
    EXPECT_EQ(Check("", "8080", "tcp", 0x10), 1);
    EXPECT_EQ(Check("", "8080", "udp", 0x10), 0);
    EXPECT_EQ(Check("", "5353", "udp", 0x10), 1);
    EXPECT_EQ(Check("bonjour", "5353", "udp", 0x10), 0) << "bonjour's own udp port";
    EXPECT_EQ(Check("ssh", "20:25", "tcp", 0x10), 0) << "ssh's own port";
    EXPECT_EQ(Check("telnet", "20:25", "tcp", 0x10), 1);
    box.Write(kHttpVhost, "Listen 8080\n");
    EXPECT_EQ(Check("http", "8080", "tcp", 0x10), 0) << "the http server's own listen port";
    EXPECT_EQ(Check("https", "8080", "tcp", 0x10), 1) << "another server's port in range";
    box.Write(kHttpsVhost, "Listen 8443\n");
    // The socket view holds no 8443: the https server's Listen line alone makes it a conflict for
    // another service.
    EXPECT_EQ(Check("http", "8443", "tcp", 0x10), 1);
    EXPECT_EQ(Nodes(conflicts), std::vector<std::string>{}) << "the check adds no nodes";
    EXPECT_EQ(Check("", "0", "tcp", 0x10), -1);
    EXPECT_EQ(Check("", "x", "tcp", 0x10), -1);
}

TEST_F(Conflict, MaxVHostBoundsTheListenLines)
{
    box.Write(kHttpVhost, "Listen 81\nListen 82\nListen 83\n");
    for (const char *bad : {"0", "101", "many"}) {
        box.Write("/etc/velminfo.conf", std::string("maxvhost=\"") + bad + "\"\n");
        // With no service to skip, a bad maxvhost does not matter; with "http" it fails the check.
        EXPECT_EQ(Check("", "9000", "tcp", 0x10), 0) << "no skipped service: " << bad;
        VLIBCErrSet(0);
        EXPECT_EQ(Check("http", "9000", "tcp", 0x10), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    // Three Listen lines exceed a limit of 2, which is an error of its own rather than a shortened
    // list; a limit of 3 just fits.
    box.Write("/etc/velminfo.conf", "maxvhost=\"2\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(Check("http", "9000", "tcp", 0x10), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2A00);
    box.Write("/etc/velminfo.conf", "maxvhost=\"3\"\n");
    EXPECT_EQ(Check("http", "9000", "tcp", 0x10), 0);
}

TEST_F(Conflict, BadArgumentsAreRefused)
{
    VELM_SERVICE_CONF_PORT *list = nullptr;
    EXPECT_EQ(VELMServiceIsPortConflict(nullptr, "80", "tcp", 2, &list), -1);
    EXPECT_EQ(VELMServiceIsPortConflict("", nullptr, "tcp", 2, &list), -1);
    EXPECT_EQ(VELMServiceIsPortConflict("", "80", nullptr, 2, &list), -1);
    EXPECT_EQ(VELMServiceIsPortConflict("", "80", "tcp", 2, nullptr), -1);
    // 0 chooses no source and 32 is the bit above the highest source, 0x10: both are refused,
    // while 0x1 is accepted and finds nothing.
    EXPECT_EQ(VELMServiceIsPortConflict("", "80", "tcp", 0, &list), -1);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceIsPortConflict("", "80", "tcp", 32, &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMServiceIsPortConflict("", "80", "tcp", 1, &list), 0) << "0x1 checks nothing";
    EXPECT_STREQ(VELMPortForwardRulePathGet(), "/etc/portforward/rule.conf");
}

// Holds the virtual host list across calls and frees it at the end; Get drops the former list
// first, so pointers into it die with the next Get.
class VHosts : public ServiceBox {
protected:
    ~VHosts() override { VELMVHostInfoListFree(list); }
    int Get()
    {
        VELMVHostInfoListFree(list);
        list = nullptr;
        return VELMVHostInfoGet(&list);
    }
    std::vector<std::string> Hosts() const
    {
        std::vector<std::string> out;
        for (const VELM_VHOST_INFO *p = list; p; p = p->pNext)
            out.push_back(std::to_string(p->kind) + " " + std::to_string(p->port) + " " +
                          p->szServerName + " " + p->szDocFolder);
        return out;
    }
    VELM_VHOST_INFO *list = nullptr;
};

TEST_F(VHosts, ReadsBothFilesHttpFirst)
{
    box.Write(kHttpVhost, "# users' hosts\nNameVirtualHost *:80\nListen 80\n"
                          "<VirtualHost *:80>\n  ServerName www.example.org:80\n"
                          "\tDocumentRoot /volume1/web/site1\n</VirtualHost>\n"
                          "<VirtualHost *:8080>\nServerName *:8080\nDocumentRoot /volume1/web/x\n"
                          "</VirtualHost>\n"
                          "<VirtualHost *:81>\nServerName nodoc.example.org\n</VirtualHost>\n"
                          "<VirtualHost default>\nServerName\tnoport\nDocumentRoot /a/b\n"
                          "</VirtualHost>\n");
    box.Write(kHttpsVhost, "<VirtualHost *:443>\nServerName secure\nDocumentRoot /v/w/s\n"
                           "</VirtualHost>\n");
    ASSERT_EQ(Get(), 3);
    EXPECT_EQ(Hosts(), (std::vector<std::string>{"0 80 www.example.org site1", "0 0 noport b",
                                                 "1 443 secure s"}));
}

TEST_F(VHosts, MalformedFilesFailWithNothingHandedOut)
{
    // The https file exists and is empty, so each failure in the loop comes from the http file.
    box.Write(kHttpsVhost, "");
    const char *bad[] = {
        "<VirtualHost *:80>\n<VirtualHost *:81>\n",
        "ServerName outside\n",
        "DocumentRoot /outside\n",
        "<VirtualHost *:80>\nServerName a\nDocumentRoot norootslash\n</VirtualHost>\n",
        "<VirtualHost *:80>\nServerName a\nDocumentRoot /a/b\n</VirtualHost>\n</VirtualHost>\n",
        "<VirtualHost *:80>\n</VirtualHost>\nServerName late\n",
    };
    for (const char *text : bad) {
        box.Write(kHttpVhost, text);
        list = reinterpret_cast<VELM_VHOST_INFO *>(0);
        EXPECT_EQ(Get(), -1) << text;
        EXPECT_EQ(list, nullptr);
    }
    // A valid http file is not enough: with the https file missing the call fails as a whole.
    box.Write(kHttpVhost, "<VirtualHost *:80>\nServerName a\nDocumentRoot /x/b\n</VirtualHost>\n");
    std::remove(Host(kHttpsVhost).c_str());
    EXPECT_EQ(Get(), -1) << "a missing https file";
    EXPECT_EQ(VELMVHostInfoGet(nullptr), -1);
}

/* Each line as the web server reads it: only the Listen directive (any letter case), its
 * first argument, the port after the last ':' of an address. */
TEST_F(VHosts, ListenPortsAsTheWebServerReadsThem)
{
    const struct {
        const char *line;
        int port;  // 0: no port of this line
    } cases[] = {
        {"Listen 80", 80},
        {"  Listen\t8080\r", 8080},
        {"listen 81", 81},
        {"Listen 10.0.0.1:8080", 8080},
        {"Listen [::]:8081", 8081},
        {"Listen [fe80::1]:8082 http", 8082},
        {"Listen 443 https", 443},
        {"Listen 65535", 65535},
        {"ListenBacklog 511", 0},
        {"Listenx 82", 0},
        {"Listen [::1]", 0},
        {"Listen 0.0.0.0 443", 0},
        {"Listen 99999999999999", 0},
        {"Listen 65536", 0},
        {"Listen 0", 0},
        {"Listen 080", 80},
        {"Listen 10.0.0.1:0008443", 8443},
        {"Listen 000", 0},
        {"Listen 10.0.0.1:", 0},
        {"Listen 80x", 0},
        {"# Listen 1", 0},
        {"Listen", 0},
    };
    for (const auto &c : cases) {
        box.Write(kHttpVhost, std::string(c.line) + "\n");
        int ports[2] = {-1, -1};
        ASSERT_EQ(VELMVHostPortGet(Host(kHttpVhost).c_str(), ports, 2), c.port ? 1 : 0) << c.line;
        if (c.port) {
            EXPECT_EQ(ports[0], c.port) << c.line;
        }
    }
}

TEST_F(VHosts, ListenPortsUpToTheLimit)
{
    box.Write(kHttpVhost, "Listen 80\n  Listen\t8080\nListen 10.0.0.1:443\nListenBacklog 9\n"
                          "Listen 99999999999999\n# Listen 1\nListen [::]:8443\n");
    int ports[8] = {};
    ASSERT_EQ(VELMVHostPortGet(Host(kHttpVhost).c_str(), ports, 8), 4);
    EXPECT_EQ(std::vector<int>(ports, ports + 4), (std::vector<int>{80, 8080, 443, 8443}));
    // Four ports do not fit in three places: the call fails instead of returning the first three.
    // A missing file, by contrast, has zero ports.
    EXPECT_EQ(VELMVHostPortGet(Host(kHttpVhost).c_str(), ports, 3), -1);
    EXPECT_EQ(VELMVHostPortGet(Host("/nosuch").c_str(), ports, 3), 0);
    EXPECT_EQ(VELMVHostPortGet(Host(kHttpVhost).c_str(), ports, 0), -1);
    EXPECT_EQ(VELMVHostPortGet(nullptr, ports, 3), -1);
}

TEST(VHostRecords, AllocAppendAndFree)
{
    VELM_VHOST_INFO *list = nullptr;
    VELM_VHOST_INFO *a = VELMVHostInfoAlloc(), *b = VELMVHostInfoAlloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->szServerName, nullptr);
    a->port = 1;
    b->port = 2;
    ASSERT_EQ(VELMVHostInfoAppend(&list, a), 0);
    ASSERT_EQ(VELMVHostInfoAppend(&list, b), 0);
    EXPECT_EQ(list, a);
    EXPECT_EQ(a->pNext, b);
    EXPECT_EQ(VELMVHostInfoAppend(&list, nullptr), -1);
    EXPECT_EQ(VELMVHostInfoAppend(nullptr, a), -1);
    // The appended records belong to the list, so this one call frees both.
    VELMVHostInfoListFree(list);
    VELMVHostInfoFree(nullptr);
}

}  // namespace
