// The domain queries that read a tool's answer, over a tool that fails in every way: each
// answers nothing (never a part of an answer), and the controller file keeps no part of one.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "domain_fixture.hpp"
#include "tool_failures.hpp"
#include "velm/wins.h"
#include "vlib/error.h"

using velmtest::Domain;
using velmtest::kNet;
using velmtest::kWbinfo;

namespace {

class DomainReaderFails : public Domain, public ::testing::WithParamInterface<velmtest::ToolFailure> {
protected:
    void Fail(const char *tool, const std::string &pattern, const std::string &answer)
    {
        velmtest::FailTool(fakes, box, tool, GetParam(), pattern, answer);
    }
};

TEST_P(DomainReaderFails, AnswersNothingFromAFailedTool)
{
    char a[256] = "", b[256] = "", c[256] = "";
    Fail(kNet, "getauthuser", "CORP\\admin%s3cr3t-and-more\n");
    EXPECT_EQ(VELMWinGetWbinfoAuthUser(a, sizeof(a), b, sizeof(b), c, sizeof(c)), -1);
    EXPECT_EQ(log.All().find("s3cr3t"), std::string::npos);

    Fail(kWbinfo, "-D *", "Name : CORP\nSID : S-1-5-21-1111111111-2222222222-3333333333\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinDomSidGet(a, sizeof(a)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_DOMAIN_SID);

    Fail(kWbinfo, "-s *", "CORP\\Domain Admins Group Name 2\n");
    EXPECT_EQ(VELMDomainNameGetBySid("S-1-5-21-1-2-3-512", a, sizeof(a)), -1);
}

/* A caller that lets the kernel reap its children (SIGCHLD ignored) still learns that a
 * tool failed: its answer is none. */
TEST_P(DomainReaderFails, AFailedToolFailsAlsoForACallerThatIgnoresSigchld)
{
    char a[256] = "", b[256] = "", c[256] = "";
    Fail(kNet, "getauthuser", "CORP\\admin%s3cr3t\n");
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGCHLD, &ignore, &saved));
    const int got = VELMWinGetWbinfoAuthUser(a, sizeof(a), b, sizeof(b), c, sizeof(c));
    sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(got, -1);
}

/* The controllers of a lookup that failed are none: the file is left empty, never with a
 * part of the answer, and the query says so. */
TEST_P(DomainReaderFails, ControllerLookupLeavesNoPartOfItsAnswer)
{
    box.Write("/usr/velm/etc/private/kdc_ip", "10.9.9.9:88\n");
    Fail(kNet, "lookup ldap *", "10.0.0.1:389\n10.0.0.2:389\n10.0.0.3:389\n");
    EXPECT_EQ(VELMWinISearchLDAP("CORP.EXAMPLE.COM"), 0);
    EXPECT_TRUE(Logged("lookup ldap fail,name=CORP.EXAMPLE.COM"));
    EXPECT_EQ(Private("kdc_ip"), "");
    char ips[128];
    EXPECT_EQ(VELMWinIGetKDCIP(ips, sizeof(ips)), -1);
}

INSTANTIATE_TEST_SUITE_P(Wins, DomainReaderFails, ::testing::ValuesIn(velmtest::kToolFailures),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
