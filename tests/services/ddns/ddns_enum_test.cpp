/*
 * Checks the reading of section names from a ddns conf file into a linked list of DDNS_ENUM nodes.
 * The call returns the number of sections, or -1 on failure, and hands the list to the caller, who
 * gives it to VELMDDNSEnumFree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.hpp"
#include "velm/ddns.h"
#include "vlib/error.h"

using velmtest::Sandbox;

namespace {

std::vector<std::string> Names(const DDNS_ENUM *p)
{
    std::vector<std::string> out;
    for (; p; p = p->pNext)
        out.push_back(p->szName);
    return out;
}

TEST(DdnsEnum, SectionsComeBackLastFirstAndCut)
{
    Sandbox sb;
    sb.Write("/etc/ddns.conf", "[DNSPod.cn]\n\tpasswd=a\n[Velmaris]\nuser=x\n"
                               "# [Commented]\n[ABCDEFGHIJKLMNOPQRST]\n");
    DDNS_ENUM *head = nullptr;
    ASSERT_EQ(VELMDDNSEnumSection(sb.Path("/etc/ddns.conf").c_str(), &head), 3);
    // The commented section is not counted, and the 20-letter name comes back as its first 15
    // letters.
    EXPECT_EQ(Names(head), (std::vector<std::string>{"ABCDEFGHIJKLMNO", "Velmaris", "DNSPod.cn"}));
    VELMDDNSEnumFree(head);
    VELMDDNSEnumFree(nullptr);
}

TEST(DdnsEnum, NoSectionsLeaveTheHeadAndFailuresGiveMinusOne)
{
    Sandbox sb;
    sb.Write("/etc/ddns.conf", "user=x\n");
    // A head that points at a local node shows that neither an empty result nor a failed open
    // writes to it. It must not go to VELMDDNSEnumFree.
    DDNS_ENUM sentinel{};
    DDNS_ENUM *head = &sentinel;
    EXPECT_EQ(VELMDDNSEnumSection(sb.Path("/etc/ddns.conf").c_str(), &head), 0);
    EXPECT_EQ(head, &sentinel);
    EXPECT_EQ(VELMDDNSEnumSection(sb.Path("/etc/missing.conf").c_str(), &head), -1);
    EXPECT_EQ(head, &sentinel);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMDDNSEnumSection(nullptr, &head), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMDDNSEnumSection(sb.Path("/etc/ddns.conf").c_str(), nullptr), -1);
}

}  // namespace
