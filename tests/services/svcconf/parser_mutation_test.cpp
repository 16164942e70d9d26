// Every reader of outside text fed malformed and mutated inputs under the sanitizers:
// no crash, no read past a line end, results within their documented ranges.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "svcconf_fixture.hpp"

using velmtest::ServiceBox;

namespace {

// Works on its own copy of the text, while rng comes by reference: its state moves on with each
// draw, so later calls make other edits.
std::string Mutated(std::string text, std::mt19937 &rng)
{
    // The draws use sizeof(pieces) - 1, which leaves out the terminating zero byte.
    static const char pieces[] = ":,/\n[]\"=-* \t0123456789x";
    int edits = 1 + rng() % 4;
    for (int i = 0; i < edits; i++) {
        // The position may equal the size, which is valid for insert and substr and lets text grow
        // at its end. One more would make them throw.
        size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 5) {
        case 0:
            // At the end position there is no character to replace, so this edit then does
            // nothing.
            if (at < text.size())
                text[at] = pieces[rng() % (sizeof(pieces) - 1)];
            break;
        case 1:
            text.insert(at, 1, pieces[rng() % (sizeof(pieces) - 1)]);
            break;
        case 2:
            // Cuts the tail off; position 0 empties the text, and the next edits must cope with
            // that.
            text.resize(at);
            break;
        case 3:
            // Doubles up to 39 characters from this position; substr stops at the end of the text
            // by itself.
            text.insert(at, text.substr(at, rng() % 40));
            break;
        default:
            // Up to 30 nines; 20 of them already exceed an unsigned 64-bit number.
            text.insert(at, std::string(1 + rng() % 30, '9'));
            break;
        }
    }
    return text;
}

class Mutation : public ServiceBox {
protected:
    // The fixed seed makes mt19937 give the same numbers in each run, so an input that fails comes
    // back.
    std::mt19937 rng{29};
};

TEST_F(Mutation, DefinitionFilesAndPortTexts)
{
    // Two definition files and eight port texts. Each mutated text goes to both readers, whichever
    // it was meant for, and 400 rounds give each seed 40 mutations.
    const std::vector<std::string> seeds = {
        "[global]\nversion=1\n[tftp]\ntitle=\"T\"\ndesc=\"D\"\ntitle_key=a:b\ndesc_key=c:d\n"
        "src.ports=\"1:2/udp\"\ndst.ports=\"69,20:21/udp\"\n",
        "[a]\ntitle=t\ndesc=d\ndst.ports=\"0/udp\"\n[b c]\n[]\n[global]\n",
        "80, 443/tcp", "20:21/TCP,udp", "/", ":", ",", "1:", ":1", "65535:0/tcp,tcp"};
    for (int i = 0; i < 400; i++) {
        std::string text = Mutated(seeds[i % seeds.size()], rng);
        box.Write("/tmp/def", text);
        VELM_SERVICE_CONF *conf = nullptr;
        int rc = VELMServiceConfGet(Host("/tmp/def").c_str(), &conf);
        // The return code and the list must agree: 0 exactly when there is something to free.
        EXPECT_EQ(rc == 0, conf != nullptr) << text;
        VELMServiceConfFree(conf);
        VELM_SERVICE_CONF_PORT *ports = nullptr;
        rc = VELMServiceConfPortsGet(text.c_str(), 0, &ports);
        // The end may lie below the begin, as in the seed 65535:0, so the two are checked against
        // the limits and not against each other. Protocol is a mask: 1 tcp, 2 udp, 3 both.
        for (const VELM_SERVICE_CONF_PORT *p = ports; p; p = p->pNext) {
            EXPECT_TRUE(p->begin >= 0 && p->begin <= 65535 && p->end >= 0 && p->end <= 65535)
                << text;
            EXPECT_TRUE(p->protocol >= 1 && p->protocol <= 3) << text;
        }
        EXPECT_EQ(rc == 0, ports != nullptr) << text;
        VELMServiceConfPortFree(ports);
    }
}

TEST_F(Mutation, RuleFilesVirtualHostsAndPortForwardRules)
{
    const std::vector<std::string> rules = {
        "[ADAPTER_eth0]\npolicy=1\n[RULE_1]\nports=\"SYS:ftp,x\"\nenabled=1\nsource=s\n"
        "protocol=0\nallow=1\n",
        "[RULE_99999999999999]\nports=SYS:\nenabled=\nsource=\nprotocol=-\nallow=\n"};
    const std::vector<std::string> vhosts = {
        "Listen 80\n<VirtualHost *:80>\nServerName a:1\nDocumentRoot /x/y\n</VirtualHost>\n",
        "<VirtualHost\nServerName\nDocumentRoot\n</VirtualHost>\nListen\n",
        "<VirtualHost *:>\nServerName *\nDocumentRoot /\n</VirtualHost>\n"};
    const std::vector<std::string> forwards = {
        "[r]\nservice_id=o\nprotocol name=tcp\ns_port=\"1-5,8\"\nr_port=\"9\"\n",
        "[r]\nprotocol name=\ns_port=-\nr_port=,\n[s]\n"};
    for (int i = 0; i < 150; i++) {
        box.Write("/etc/firewall/eth0.conf", Mutated(rules[i % rules.size()], rng));
        VELM_FW_ADAPTER *a = nullptr;
        int n = VELMFirewallRuleGetByAdapter(Host("/etc/firewall").c_str(), "eth0", &a);
        EXPECT_GE(n, 0);
        // The seeds hold protocol=0 and protocol=-, yet a rule that was read must carry at least
        // 1.
        for (const VELM_FW_RULES *r = a ? a->pRules : nullptr; r; r = r->pNext)
            EXPECT_GE(r->protocol, 1);
        VELMFirewallAdapterFree(a);
        int exist = VELMFirewallServCheckExist("ftp");
        EXPECT_TRUE(exist >= -1 && exist <= 1);

        box.Write("/usr/velm/etc/httpd-vhost.conf-user", Mutated(vhosts[i % vhosts.size()], rng));
        box.Write("/usr/velm/etc/httpd-ssl-vhost.conf-user", Mutated(vhosts[0], rng));
        VELM_VHOST_INFO *hosts = nullptr;
        n = VELMVHostInfoGet(&hosts);
        EXPECT_EQ(n > 0, hosts != nullptr);
        VELMVHostInfoListFree(hosts);
        int listen[3];
        // The last argument is the room in listen, so a count above 3 would mean a write past the
        // array.
        n = VELMVHostPortGet(Host("/usr/velm/etc/httpd-vhost.conf-user").c_str(), listen, 3);
        EXPECT_TRUE(n >= -1 && n <= 3);

        box.Write("/etc/portforward/rule.conf", Mutated(forwards[i % forwards.size()], rng));
        // The caller's own ports are mutated as well, so the conflict check meets malformed text
        // on both sides.
        std::string ports = Mutated("80,1:5", rng);
        VELM_SERVICE_CONF_PORT *conflicts = nullptr;
        int rc = VELMServiceIsPortConflict("mine", ports.c_str(), "tcp", 0x2, &conflicts);
        EXPECT_TRUE(rc >= -1 && rc <= 1) << ports;
        // Without a conflict the list must stay null; for 1 and -1 the test leaves it open.
        EXPECT_TRUE(rc != 0 || conflicts == nullptr) << ports;
        VELMServiceConfPortFree(conflicts);
    }
}

}  // namespace
