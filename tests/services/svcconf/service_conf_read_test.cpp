/*
 * Checks how service definitions become lists in memory and how port lists become text again. The
 * tests go from a single port text, through rendering and composing nodes, to whole definition
 * files and the enumeration of their two folders. New nodes go in at the head throughout, so
 * expected lists run backwards to the order of the text or the files. A failed read must leave the
 * caller's list null and, where checked, set an error, which is why tests clear the error before
 * the call. Lists that come back belong to the test, which frees them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "case_name.hpp"
#include "svcconf_fixture.hpp"

using velmtest::Nodes;
using velmtest::Port;
using velmtest::ServiceBox;

namespace {

struct PortsCase {
    const char *text;
    // Each node is written begin-end/range/protocol/direction. "20:21/TCP" as destination gives
    // 20-21/1/1/1; "21" gives 21-0/0/3/1, since a text without protocols means tcp and udp (1 +
    // 2).
    std::vector<std::string> nodes; /* empty: the text is refused */
};

// The quotes make blanks and the empty text visible in a failure message.
void PrintTo(const PortsCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class PortsGet : public ::testing::TestWithParam<PortsCase> {};

TEST_P(PortsGet, ParsesOrRefusesWithNothingLeft)
{
    const PortsCase &c = GetParam();
    VELM_SERVICE_CONF_PORT *list = nullptr;
    // With the old error cleared, the code checked below must come from this call.
    VLIBCErrSet(0);
    int ret = VELMServiceConfPortsGet(c.text, VELM_SERVICE_PORT_DST, &list);
    if (c.nodes.empty()) {
        EXPECT_EQ(ret, -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(list, nullptr);
        return;
    }
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(Nodes(list), c.nodes);
    VELMServiceConfPortFree(list);
}

// "80, 443/tcp" comes back with 443 first, and its one protocol part holds for both ports. A range
// keeps the order it was written in: 30 : 20 stays 30-20. An empty protocol part, as in "65535/",
// means both protocols, but an empty item beside a comma, as in "80/," or "80,,443", refuses the
// whole text.
INSTANTIATE_TEST_SUITE_P(
    Texts, PortsGet,
    ::testing::Values(PortsCase{"21", {"21-0/0/3/1"}}, PortsCase{"20:21/TCP", {"20-21/1/1/1"}},
                      PortsCase{"80, 443/tcp", {"443-0/0/1/1", "80-0/0/1/1"}},
                      PortsCase{"0/udp", {"0-0/0/2/1"}},
                      PortsCase{" 30 : 20 / udp , TCP ", {"30-20/1/3/1"}},
                      PortsCase{"53/udp,udp", {"53-0/0/2/1"}}, PortsCase{"65535/", {"65535-0/0/3/1"}},
                      PortsCase{"65536", {}}, PortsCase{"8a/tcp", {}}, PortsCase{"/tcp", {}},
                      PortsCase{"80/icmp", {}}, PortsCase{"80/,", {}}, PortsCase{"80,,443", {}},
                      PortsCase{"", {}}, PortsCase{"-1", {}}, PortsCase{"1:", {}},
                      PortsCase{"99999999999999999999999", {}}, PortsCase{"80/tcp/udp", {}}),
    [](const ::testing::TestParamInfo<PortsCase> &info) {
        // gtest wants unique names; the index keeps apart texts that differ in little but
        // punctuation, such as "1:" and "-1".
        return velmtest::CaseName(std::to_string(info.index) + " " + info.param.text);
    });

TEST(PortsGetArgs, RefusesBadDirectionNonEmptyListAndNoText)
{
    VELM_SERVICE_CONF_PORT *list = nullptr;
    // Directions are 0 for source and 1 for destination, so 2 is the first bad one.
    EXPECT_EQ(VELMServiceConfPortsGet("80", 2, &list), -1);
    EXPECT_EQ(VELMServiceConfPortsGet(nullptr, 0, &list), -1);
    EXPECT_EQ(VELMServiceConfPortsGet("80", 0, nullptr), -1);
    ASSERT_EQ(VELMServiceConfPortsGet("80", VELM_SERVICE_PORT_SRC, &list), 0);
    // A list that already holds nodes is refused rather than extended; pointer and content must
    // both be as before.
    VELM_SERVICE_CONF_PORT *before = list;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceConfPortsGet("81", 0, &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(list, before);
    EXPECT_EQ(Nodes(list), std::vector<std::string>{"80-0/0/3/0"});
    VELMServiceConfPortFree(list);
}

TEST(PortsToStr, RendersHeadFirstWithRangesAscending)
{
    // These nodes live on the stack and are linked by hand, b before a, so nothing here may go to
    // the free function.
    VELM_SERVICE_CONF_PORT a = Port(80, 0, 0, 1), b = Port(443, 0, 0, 1);
    b.pNext = &a;
    char ports[64], protos[16];
    ASSERT_EQ(VELMServiceConfPortsToStr(&b, ports, sizeof(ports), protos, sizeof(protos)), 0);
    EXPECT_STREQ(ports, "443,80");
    EXPECT_STREQ(protos, "tcp");

    // The node holds 30 to 20; the rendered text turns it into 20:30, although the reader keeps
    // such a range as written.
    VELM_SERVICE_CONF_PORT r = Port(30, 20, 1, 3);
    ASSERT_EQ(VELMServiceConfPortsToStr(&r, ports, sizeof(ports), protos, sizeof(protos)), 0);
    EXPECT_STREQ(ports, "20:30");
    EXPECT_STREQ(protos, "tcp,udp");
    // "20:30" needs 5 characters and "tcp,udp" needs 7, each plus the terminator, so 6 and 8 are
    // the smallest sizes that work.
    ASSERT_EQ(VELMServiceConfPortsToStr(&r, ports, 6, protos, 8), 0) << "exact fit";
}

TEST(PortsToStr, MixedProtocolsAndSmallBuffersFailWithoutCutText)
{
    // One protocol text stands for the whole list, so a tcp node and a udp node together cannot be
    // rendered.
    VELM_SERVICE_CONF_PORT a = Port(80, 0, 0, 1), b = Port(53, 0, 0, 2);
    b.pNext = &a;
    char ports[64] = "keep", protos[16] = "keep";
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceConfPortsToStr(&b, ports, sizeof(ports), protos, sizeof(protos)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VELM_SERVICE_CONF_PORT r = Port(20, 30, 1, 3);
    // One byte less than the exact fit. The error for a lack of room differs from the one for a
    // bad parameter, so callers can tell them apart.
    EXPECT_EQ(VELMServiceConfPortsToStr(&r, ports, 5, protos, sizeof(protos)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);
    EXPECT_EQ(VELMServiceConfPortsToStr(&r, ports, sizeof(ports), protos, 7), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);
    // Neither buffer may be touched by a failed call, not even the one that was large enough.
    EXPECT_STREQ(ports, "keep");
    EXPECT_STREQ(protos, "keep");
    // A node with no protocol bit has no text, and neither has a null list.
    VELM_SERVICE_CONF_PORT none = Port(20, 0, 0, 0);
    EXPECT_EQ(VELMServiceConfPortsToStr(&none, ports, sizeof(ports), protos, sizeof(protos)), -1);
    EXPECT_EQ(VELMServiceConfPortsToStr(nullptr, ports, sizeof(ports), protos, sizeof(protos)),
              -1);
}

TEST(ProtocolTable, RowsAndBadIndexes)
{
    EXPECT_EQ(VELMServiceProtocolNum(), 2);
    int bit = 0;
    char name[8];
    // Index and bit are different things: index 1 holds bit 2, which is udp.
    ASSERT_EQ(VELMServiceProtocolBitGet(1, &bit), 0);
    EXPECT_EQ(bit, 2);
    ASSERT_EQ(VELMServiceProtocolNameGet(0, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "tcp");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceProtocolBitGet(2, &bit), -1);
    EXPECT_EQ(VELMServiceProtocolBitGet(-1, &bit), -1);
    EXPECT_EQ(VELMServiceProtocolBitGet(0, nullptr), -1);
    EXPECT_EQ(VELMServiceProtocolNameGet(0, name, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // Three letters and the terminator need four bytes.
    EXPECT_EQ(VELMServiceProtocolNameGet(1, name, 3), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);
}

TEST(Compose, PortNodesAreCheckedAndPushedAtTheHead)
{
    VELM_SERVICE_CONF_PORT *list = nullptr;
    // One fault per node, in order: direction 2, range flag 2, protocol 4, protocol 0, a
    // descending range, a begin above 65535, a range end above 65535 and a negative begin. The
    // text reader accepts a descending range; composing does not.
    VELM_SERVICE_CONF_PORT bad[] = {Port(1, 0, 0, 1, 2),   Port(1, 0, 2, 1),
                                    Port(1, 0, 0, 4),      Port(1, 0, 0, 0),
                                    Port(30, 20, 1, 1),    Port(70000, 0, 0, 1),
                                    Port(1, 70000, 1, 1),  Port(-1, 0, 0, 1)};
    for (const VELM_SERVICE_CONF_PORT &p : bad) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceComposePortInfo(&p, &list), -1) << p.begin << ":" << p.end;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    // No refused node may have reached the list.
    EXPECT_EQ(list, nullptr);
    // Composing copies the node: a and b are on the stack, while the list is freed below. b was
    // pushed last and so stands first.
    VELM_SERVICE_CONF_PORT a = Port(20, 21, 1, 1), b = Port(69, 0, 0, 2);
    ASSERT_EQ(VELMServiceComposePortInfo(&a, &list), 0);
    ASSERT_EQ(VELMServiceComposePortInfo(&b, &list), 0);
    EXPECT_EQ(Nodes(list), (std::vector<std::string>{"69-0/0/2/1", "20-21/1/1/1"}));

    VELM_SERVICE_CONF_SECTION sec{};
    snprintf(sec.szName, sizeof(sec.szName), "tftp");
    snprintf(sec.szTitle, sizeof(sec.szTitle), "TFTP");
    snprintf(sec.szDesc, sizeof(sec.szDesc), "TFTP");
    sec.portForward = 1;
    // The section only borrows the list for the call.
    sec.pDst = list;
    VELM_SERVICE_CONF_SECTION *sections = nullptr;
    ASSERT_EQ(VELMServiceComposeSectionInfo(&sec, &sections), 0);
    // Freed before the composed section is looked at: its ports are read below, so it must hold
    // its own copies of the nodes.
    VELMServiceConfPortFree(list);
    ASSERT_NE(sections, nullptr);
    EXPECT_STREQ(sections->szName, "tftp");
    EXPECT_EQ(sections->portForward, 1);
    EXPECT_EQ(Nodes(sections->pDst), (std::vector<std::string>{"69-0/0/2/1", "20-21/1/1/1"}));
    EXPECT_EQ(sections->pSrc, nullptr);
    VELMServiceConfSectionFree(sections);
    EXPECT_EQ(VELMServiceComposeSectionInfo(nullptr, &sections), -1);
    // The free functions accept null, so callers can clean up without a check.
    VELMServiceConfSectionFree(nullptr);
    VELMServiceConfFree(nullptr);
    VELMServiceConfPortFree(nullptr);
}

class ConfRead : public ServiceBox {
protected:
    // Writes content as a definition file and reads it back. The caller frees the list returned;
    // when a failure is expected the list is null and needs no freeing.
    VELM_SERVICE_CONF *Get(const std::string &content, int expect = 0)
    {
        box.Write("/tmp/def", content);
        VELM_SERVICE_CONF *list = nullptr;
        EXPECT_EQ(VELMServiceConfGet(Host("/tmp/def").c_str(), &list), expect) << content;
        if (expect != 0) {
            EXPECT_EQ(list, nullptr);
        }
        return list;
    }
};

TEST_F(ConfRead, ReadsHeaderAndSectionsWithTheirKeys)
{
    VELM_SERVICE_CONF *conf =
        Get("[global]\nversion=\"3\"\nsupport_key=\"supportfoo\"\nrun_key=\"runfoo\"\n"
            "[foo.a]\ntitle=\"Foo\"\ndesc=\"Foo service\"\ntitle_key=\" ui : foo_title \"\n"
            "desc_key=\" ui : foo_desc \"\nport_forward=\" YES \"\nsrc.ports=\"1000\"\n"
            "dst.ports=\"80,443/tcp\"\n"
            "[foo_b]\ntitle=T\ndesc=D\ntitle_key=nocolon\nport_forward=no\ndst.ports=\"20:21\"\n");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->version, 3);
    EXPECT_STREQ(conf->szSupportKey, "supportfoo");
    EXPECT_STREQ(conf->szRunKey, "runfoo");
    // The section written last is the first in the list, so b is foo_b and a is foo.a.
    const VELM_SERVICE_CONF_SECTION *b = conf->pSections;
    ASSERT_NE(b, nullptr);
    const VELM_SERVICE_CONF_SECTION *a = b->pNext;
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(b->szName, "foo_b") << "sections are pushed at the head";
    // The two keys are treated differently: blanks around both parts of title_key are trimmed,
    // while desc_key keeps them, so " ui : foo_desc " gives " ui " and " foo_desc ".
    EXPECT_STREQ(a->szTitleKeySection, "ui");
    EXPECT_STREQ(a->szTitleKey, "foo_title");
    EXPECT_STREQ(a->szDescKeySection, " ui ");
    EXPECT_STREQ(a->szDescKey, " foo_desc ");
    // " YES " counts as yes: blanks and case are ignored.
    EXPECT_EQ(a->portForward, 1);
    EXPECT_EQ(Nodes(a->pSrc), std::vector<std::string>{"1000-0/0/3/0"});
    EXPECT_EQ(Nodes(a->pDst), (std::vector<std::string>{"443-0/0/1/1", "80-0/0/1/1"}));
    // A title_key without a colon cannot be divided and leaves both parts empty; the section
    // itself is still good.
    EXPECT_STREQ(b->szTitleKeySection, "");
    EXPECT_STREQ(b->szTitleKey, "");
    EXPECT_EQ(b->portForward, 0);
    EXPECT_EQ(b->pSrc, nullptr);
    VELMServiceConfFree(conf);
}

TEST_F(ConfRead, VersionDefaultsAndLongNumbers)
{
    // Without [global] the version is 0, with [global] but no version key it is 1, and a number
    // that does not fit an int stops at the nearest limit.
    struct {
        const char *head;
        int version;
    } cases[] = {{"", 0},
                 {"[global]\n", 1},
                 {"[global]\nrun_key=x\n", 1},
                 {"[global]\nversion=99999999999999999999999\n", 2147483647},
                 {"[global]\nversion=-99999999999999999999999\n", -2147483647 - 1}};
    for (const auto &c : cases) {
        // A good section follows each head, so the version is all that differs between the cases.
        VELM_SERVICE_CONF *conf = Get(std::string(c.head) + Definition("svc", "80"));
        ASSERT_NE(conf, nullptr) << c.head;
        EXPECT_EQ(conf->version, c.version) << c.head;
        VELMServiceConfFree(conf);
    }
}

TEST_F(ConfRead, BadFilesFailAndBadSectionsAreSkipped)
{
    // A file needs at least one good section. These have no section at all, or one that lacks
    // dst.ports, desc or title, or whose ports cannot be parsed; bad source ports spoil a section
    // too, though the key itself is optional.
    Get("[global]\nversion=1\n", -1);
    Get("", -1);
    Get("[svc]\ntitle=t\ndesc=d\n", -1);
    Get("[svc]\ntitle=t\ndst.ports=80\n", -1);
    Get("[svc]\ndesc=d\ndst.ports=80\n", -1);
    Get("[svc]\ntitle=t\ndesc=d\ndst.ports=80\nsrc.ports=x\n", -1);
    Get("[svc]\ntitle=t\ndesc=d\ndst.ports=80/icmp\n", -1);
    // A name with a blank or $, one that starts with a dash and an empty one are passed over;
    // dash, dot, underscore and digits inside a name are fine. Bad sections on either side of the
    // good one do not make the file fail.
    VELM_SERVICE_CONF *conf = Get("[bad name]\ntitle=t\ndesc=d\ndst.ports=80\n[-dash]\n"
                                  "title=t\ndesc=d\ndst.ports=80\n[]\n[bad$]\n" +
                                  Definition("Good-1.x_y", "22/tcp") +
                                  "[broken]\ntitle=t\n");
    ASSERT_NE(conf, nullptr);
    ASSERT_NE(conf->pSections, nullptr);
    EXPECT_STREQ(conf->pSections->szName, "Good-1.x_y");
    EXPECT_EQ(conf->pSections->pNext, nullptr);
    VELMServiceConfFree(conf);
    VELM_SERVICE_CONF *list = nullptr;
    EXPECT_EQ(VELMServiceConfGet(Host("/tmp/missing").c_str(), &list), -1);
    EXPECT_EQ(VELMServiceConfGet(nullptr, &list), -1);
}

TEST_F(ConfRead, LongValuesAreCutToTheirFields)
{
    // 600 characters exceed each field. Fields of 128 keep 127 and the terminator, the key section
    // field of 64 keeps 63. The colon stands after the 600th character, so title_key must be
    // divided before its parts are cut.
    std::string longText(600, 'x');
    VELM_SERVICE_CONF *conf = Get("[global]\nsupport_key=" + longText + "\n[svc]\ntitle=" +
                                  longText + "\ndesc=d\ntitle_key=" + longText + ":" + longText +
                                  "\ndst.ports=80\n");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(std::string(conf->szSupportKey), std::string(127, 'x'));
    EXPECT_EQ(std::string(conf->pSections->szTitle), std::string(127, 'x'));
    EXPECT_EQ(std::string(conf->pSections->szTitleKeySection), std::string(63, 'x'));
    EXPECT_EQ(std::string(conf->pSections->szTitleKey), std::string(127, 'x'));
    VELMServiceConfFree(conf);
}

// Takes the first section's name from each file in list order; "?" marks a file without sections.
std::vector<std::string> FirstSections(const VELM_SERVICE_CONF *p)
{
    std::vector<std::string> out;
    for (; p; p = p->pNext)
        out.push_back(p->pSections ? p->pSections->szName : "?");
    return out;
}

TEST_F(ConfRead, EnumerationPutsLocalFilesFirstEachInReverseNameOrder)
{
    // Upper case sorts before lower case in byte order, so the names run C, a.conf, b and the list
    // shows them backwards. Names need no particular ending.
    box.Write(std::string(velmtest::kSysDir) + "/b", Definition("sys_b", "1"));
    box.Write(std::string(velmtest::kSysDir) + "/a.conf", Definition("sys_a", "2"));
    box.Write(std::string(velmtest::kSysDir) + "/C", Definition("sys_C", "3"));
    // A file that fails to read and a subfolder are left out of the count without failing the
    // call: three system files and two local ones make 5.
    box.Write(std::string(velmtest::kSysDir) + "/zz_bad", "[global]\n");
    box.Mkdir(std::string(velmtest::kSysDir) + "/folder");
    box.Write(std::string(velmtest::kLocalDir) + "/x", Definition("loc_x", "4"));
    box.Write(std::string(velmtest::kLocalDir) + "/y", Definition("loc_y", "5"));
    VELM_SERVICE_CONF *list = nullptr;
    ASSERT_EQ(VELMServiceConfEnum(&list, 3), 5);
    EXPECT_EQ(FirstSections(list),
              (std::vector<std::string>{"loc_y", "loc_x", "sys_b", "sys_a", "sys_C"}));
    VELMServiceConfFree(list);

    // The pointer still holds the freed list, so it is reset before it is handed in again.
    // Selector 2 reads the local folder alone, 1 the system folder alone and 3 both.
    list = nullptr;
    ASSERT_EQ(VELMServiceConfEnum(&list, 2), 2);
    VELMServiceConfFree(list);
    list = nullptr;
    ASSERT_EQ(VELMServiceConfEnum(&list, 1), 3);
    VELMServiceConfFree(list);
}

/* Only regular files are definitions: a FIFO there (which no writer opens) is passed over at
 * once instead of hanging the enumeration; a link to a regular file is read as that file. */
TEST_F(ConfRead, EnumerationReadsRegularFilesOnly)
{
    const std::string sys = velmtest::kSysDir;
    box.Write(sys + "/a", Definition("sys_a", "1"));
    ASSERT_EQ(mkfifo(box.Path(sys + "/b_fifo").c_str(), 0666), 0);
    box.Write("/elsewhere/def", Definition("sys_linked", "2"));
    ASSERT_EQ(symlink(box.Path("/elsewhere/def").c_str(), box.Path(sys + "/c_link").c_str()), 0);
    // A link is judged by what it points to, so this one is passed over like the FIFO itself and
    // the count stays 2.
    ASSERT_EQ(symlink(box.Path(sys + "/b_fifo").c_str(), box.Path(sys + "/d_link_to_fifo").c_str()), 0);
    velmtest::LogCapture log;
    double t0 = velmtest::MonotonicSeconds();
    VELM_SERVICE_CONF *list = nullptr;
    EXPECT_EQ(VELMServiceConfEnum(&list, 1), 2);
    // The bound turns a slow enumeration into a failure; an open that waits for a writer would not
    // come back at all.
    EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
    EXPECT_EQ(FirstSections(list), (std::vector<std::string>{"sys_linked", "sys_a"}));
    EXPECT_TRUE(log.Contains("b_fifo is not a regular file, passed over")) << log.All();
    VELMServiceConfFree(list);
}

TEST_F(ConfRead, MissingFolderCountsNothingAndBadSelectorsFail)
{
    box.Write(std::string(velmtest::kLocalDir) + "/x", Definition("loc_x", "4"));
    VELM_SERVICE_CONF *list = nullptr;
    VLIBCErrSet(0);
    // The call succeeds with the one local file, yet the error of the absent system folder stays
    // set; a set error alone does not mean failure here.
    ASSERT_EQ(VELMServiceConfEnum(&list, 3), 1);
    EXPECT_EQ(VLIBCErrGet(), 0x2A00);
    VELMServiceConfFree(list);
    list = nullptr;
    // Selectors run from 1 to 3, so 4 and 0 are the nearest bad ones.
    EXPECT_EQ(VELMServiceConfEnum(&list, 4), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMServiceConfEnum(&list, 0), -1);
    EXPECT_EQ(VELMServiceConfEnum(nullptr, 3), -1);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
