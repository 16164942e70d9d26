// A sandbox for the service definitions, the firewall registry and the port checks:
// the real cp, mv, rm and mkdir linked in, the router tool and the firewall script as
// recording fakes, empty settings and socket-table views.
#ifndef VELM_TEST_SVCCONF_FIXTURE_HPP
#define VELM_TEST_SVCCONF_FIXTURE_HPP

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "sandbox.hpp"
#include "velm/firewall.h"
#include "velm/portconflict.h"
#include "velm/serviceconf.h"
#include "vlib/error.h"

namespace velmtest {

inline constexpr const char *kSysDir = "/usr/velm/etc/services.d";
inline constexpr const char *kLocalDir = "/usr/local/etc/services.d";
inline constexpr const char *kRouterTool = "/usr/velm/sbin/velmroutertool";
inline constexpr const char *kFwScript = "/usr/velm/etc/rc.d/S01iptables.sh";

class ServiceBox : public ::testing::Test {
protected:
    ServiceBox() : fakes(box)
    {
        box.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Mkdir("/tmp/lock");
        for (const char *tool : {"sh", "cp", "mv", "rm", "mkdir"})
            box.LinkTool(std::string("/bin/") + tool, tool);
        box.Write("/etc/velminfo.conf", "");
        box.Write("/etc.defaults/velminfo.conf", "");
        for (const char *view : {"tcp", "tcp6", "udp", "udp6"})
            SocketView(view, {});
        fakes.Install(kRouterTool, {{"*", "OK\n", 0}});
        fakes.Install(kFwScript);
    }

    /* A socket-table view of /proc/net holding local ports (hexadecimal in the file). */
    void SocketView(const std::string &name, const std::vector<int> &ports)
    {
        std::string text = "  sl  local_address rem_address   st\n";
        int n = 0;
        for (int port : ports) {
            char line[128];
            snprintf(line, sizeof(line), "   %d: 0100007F:%04X 00000000:0000 0A\n", n++, port);
            text += line;
        }
        box.Write("/proc/net/" + name, text);
    }

    /* A definition file with one service section. */
    static std::string Definition(const std::string &name, const std::string &dst,
                                  const std::string &extra = "")
    {
        return "[" + name + "]\ntitle=\"" + name + " title\"\ndesc=\"" + name +
               " desc\"\ndst.ports=\"" + dst + "\"\n" + extra;
    }

    std::string Host(const std::string &abs) const { return box.Path(abs); }

    Sandbox box;
    FakePrograms fakes;
};

/* A port node of the given fields. */
inline VELM_SERVICE_CONF_PORT Port(int begin, int end, int isRange, int protocol,
                                   int direction = VELM_SERVICE_PORT_DST)
{
    VELM_SERVICE_CONF_PORT p{};
    p.direction = direction;
    p.isRange = isRange;
    p.protocol = protocol;
    p.begin = begin;
    p.end = end;
    return p;
}

/* "begin-end/isRange/protocol/direction" of each node, head first. */
inline std::vector<std::string> Nodes(const VELM_SERVICE_CONF_PORT *p)
{
    std::vector<std::string> out;
    for (; p; p = p->pNext)
        out.push_back(std::to_string(p->begin) + "-" + std::to_string(p->end) + "/" +
                      std::to_string(p->isRange) + "/" + std::to_string(p->protocol) + "/" +
                      std::to_string(p->direction));
    return out;
}

}  // namespace velmtest

#endif
