// The service definitions beside their writers at once (tests/support/two_writers.hpp): a
// service changed and one added in one definition file, each held at its last read of it, and
// two services registered on one port in two files, each held at its look at the ports
// registered (a read of another service's file). Every registration reported done stands, and no two hold one port.
#include <gtest/gtest.h>

#include <string>

#include "../svcconf/svcconf_fixture.hpp"
#include "two_writers.hpp"

namespace {

using velmtest::WriterCall;
using velmtest::WriterRow;

constexpr int kRounds = 2;

class ServiceConfWriters : public velmtest::ServiceBox {
protected:
    /* A registration of the service (its section) in the local file, on the UDP port. */
    static int Set(const std::string &file, const std::string &service, int port)
    {
        VELM_SERVICE_CONF_SET_REQ req{};
        req.restartMode = VELM_SERVICE_RESTART_NONE;
        req.restartFlags = 1;
        req.writeMode = 1;
        req.checkFlags = VELM_SERVICE_CHECK_SERVICES;
        snprintf(req.szFileName, sizeof(req.szFileName), "%s", file.c_str());
        snprintf(req.szSectionName, sizeof(req.szSectionName), "%s", service.c_str());
        req.dirSelector = VELM_SERVICE_CONF_DIR_LOCAL;
        VELM_SERVICE_CONF_SECTION sec{};
        snprintf(sec.szName, sizeof(sec.szName), "%s", service.c_str());
        snprintf(sec.szTitle, sizeof(sec.szTitle), "%s", service.c_str());
        snprintf(sec.szDesc, sizeof(sec.szDesc), "%s", service.c_str());
        VELM_SERVICE_CONF_PORT p = velmtest::Port(port, 0, 0, 2);
        if (VELMServiceComposePortInfo(&p, &sec.pDst) != 0)
            return -1;
        int rc = VELMServiceConfSectionSet(&req, &sec);
        VELMServiceConfPortFree(sec.pDst);
        return rc;
    }
    bool Registered(const std::string &file, const std::string &service)
    {
        return box.Read(std::string(velmtest::kLocalDir) + "/" + file).find("[" + service + "]") != std::string::npos;
    }
    WriterRow Row(const char *readName)
    {
        WriterRow row;
        row.readDir = box.Path(velmtest::kLocalDir);
        row.readName = readName;
        row.delayMs = 80;
        row.staggerMs = 20;
        row.alternate = true;
        row.prepare = [this](int) { std::filesystem::remove_all(box.Path(velmtest::kLocalDir)); };
        return row;
    }
};

TEST_F(ServiceConfWriters, AServiceChangedAndOneAddedInOneFileBothStand)
{
    WriterRow row = Row("shared.sc");
    row.file = std::string(velmtest::kLocalDir) + "/shared.sc";
    row.prepare = [this](int) {
        std::filesystem::remove_all(box.Path(velmtest::kLocalDir));
        ASSERT_EQ(Set("shared.sc", "alpha", 7001), 0);
    };
    row.a = {"VELMServiceConfSectionSet of alpha, registered", [](int round) { return Set("shared.sc", "alpha", 7010 + round); },
             [this](int round, bool, bool) {
                 const std::string port = "dst.ports=\"" + std::to_string(7010 + round) + "/udp\"";
                 return box.Read(std::string(velmtest::kLocalDir) + "/shared.sc").find(port) != std::string::npos
                            ? ""
                            : "alpha's new port is gone";
             }};
    row.b = {"VELMServiceConfSectionSet of beta, new", [](int) { return Set("shared.sc", "beta", 7002); },
             [this](int, bool, bool) { return Registered("shared.sc", "beta") ? "" : "beta is gone"; }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

TEST_F(ServiceConfWriters, TwoServicesOnOnePortAreNotBothRegistered)
{
    // Each looks at the ports of the services registered (one, in other.sc) before it writes.
    WriterRow row = Row("other.sc");
    row.file = "the service definitions of a port";
    row.prepare = [this](int) {
        std::filesystem::remove_all(box.Path(velmtest::kLocalDir));
        ASSERT_EQ(Set("other.sc", "other", 7200), 0);
    };
    auto call = [this](const char *file, const char *service) {
        return WriterCall{std::string("VELMServiceConfSectionSet of ") + service,
                          [file, service](int) { return Set(file, service, 7100); },
                          [this](int, bool aOk, bool bOk) {
                              return aOk && bOk && Registered("first.sc", "first") && Registered("second.sc", "second")
                                         ? "both registered port 7100"
                                         : "";
                          }};
    };
    row.a = call("first.sc", "first");
    row.b = call("second.sc", "second");
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, res.rounds) << "one registration a round, the other refused";
}

}  // namespace
