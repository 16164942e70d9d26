// A sandbox appliance that joins and leaves the domain CORP: the domain tools answering,
// the file service's script, the "dirsvs" plugins, and a join run in a child of its own
// network namespace, so that no name is ever asked of a real server.
#ifndef VELM_TEST_JOIN_FLOW_FIXTURE_HPP
#define VELM_TEST_JOIN_FLOW_FIXTURE_HPP

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../services/support/netns.hpp"
#include "join_fixture.hpp"
#include "velm/wins.h"

namespace velmtest {

const char kSid[] = "S-1-5-21-1-2-3";

class JoinFlow : public Join {
protected:
    JoinFlow()
    {
        SmbConf("\tsecurity=user\n\tworkgroup=WORKGROUP\n\tnetbios name=NAS1\n");
        box.Write("/etc/nsswitch.conf", "passwd: files\nshadow: files\ngroup: files\n");
        fakes.Install(kSambaScript);
        fakes.Install(velmtest::kWbinfo, {{"-D *", std::string("Name : CORP\nSID : ") + kSid + "\n", 0, ""}});
        fakes.Install(kNmblookup, {{"-A *", NmbGroupLine("CORP"), 0, ""}});
        AdsNet({});
        for (const char *event : {"dirsvs_join", "dirsvs_leave"})
            box.Script(std::string("/usr/libexec/") + event + "/note",
                       "if [ \"$1\" = --sdk-mod-ver ]; then printf '1.0\\n'; exit 0; fi\n"
                       "echo \"" + std::string(event) + " $TYPE $DOMAIN $RESULT\" >> " +
                           box.Path("/events") + "\n");
        /* What a failed join must put back byte for byte. */
        box.Write("/usr/velm/etc/private/workgroup", "Workgroup: OLDWG\n");
        box.Write("/usr/velm/etc/private/domain_user", "OLDWG\\ann\n");
        box.Write("/usr/velm/etc/private/domain_group", "OLDWG\\staff\n");
    }

    /* The net fake of a domain whose tools all answer, with extra rules in front. */
    void AdsNet(const std::vector<velmtest::FakeRule> &front)
    {
        std::vector<velmtest::FakeRule> rules = front;
        rules.push_back({"ads info *", "LDAP server: 10.0.0.1\nRealm: CORP.EXAMPLE.COM\n", 0, ""});
        rules.push_back({"lookup ldap *", "10.0.0.1:389\n", 0, ""});
        rules.push_back({"*", "", 0, ""});
        fakes.Install(kNet, rules, true);
    }

    /* Runs the request in a child of its own network namespace (127.0.0.1 only), with a
     * listener on 445/tcp when asked. Its result, or -99 with why set when the machine
     * refuses the namespace. The child's log lines join the fixture's capture. */
    int Run(VELMWINJOIN req, bool listen445 = false)
    {
        std::string out, why;
        bool ran = velmtest::RunInNamespaces(CLONE_NEWNET, [&] {
            velmtest::LogCapture childLog;
            int sock = -1;
            if (listen445) {
                sock = socket(AF_INET, SOCK_STREAM, 0);
                struct sockaddr_in sa = {};
                sa.sin_family = AF_INET;
                sa.sin_port = htons(445);
                sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (bind(sock, (struct sockaddr *)&sa, sizeof(sa)) != 0 || listen(sock, 4) != 0)
                    return std::string("listener failed\n");
            }
            int ret = VELMWinJoin1(&req);
            if (sock >= 0)
                close(sock);
            return std::to_string(ret) + "\n" + childLog.All();
        }, out, why);
        if (!ran) {
            why_ = why;
            return -99;
        }
        size_t nl = out.find('\n');
        childLog_ = out.substr(nl + 1);
        return atoi(out.substr(0, nl).c_str());
    }
    bool ChildLogged(const std::string &text) const { return childLog_.find(text) != std::string::npos; }
    std::string Events() const { return box.Read("/events"); }
    std::vector<std::string> Samba() const { return fakes.CallLines(kSambaScript); }
    bool CalledNet(const std::string &prefix) const
    {
        for (const std::string &line : fakes.CallLines(kNet))
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    /* Waits, with a bound, until the detached child of a join ran the script's "bkptdb". */
    bool WaitBkptdb(double seconds = 30)
    {
        const double end = velmtest::MonotonicSeconds() + seconds;
        for (;;) {
            for (const std::string &line : Samba())
                if (line == "bkptdb")
                    return WaitDetached(seconds);
            if (velmtest::MonotonicSeconds() > end)
                return false;
            usleep(5000);
        }
    }
    std::string why_, childLog_;
};

#define RUN_OR_SKIP(var, ...)                                           \
    int var = Run(__VA_ARGS__);                                         \
    if (var == -99)                                                     \
        GTEST_SKIP() << "network namespace refused: " << why_;

}  // namespace velmtest

#endif
