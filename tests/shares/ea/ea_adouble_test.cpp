// AppleDouble companions: the "._" name, the test for a valid companion, and the entry by
// entry copy between "._" companions and resource companions.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "case_name.hpp"
#include "ea_fixture.hpp"

using velmtest::Be;

namespace {

// Builds AppleDouble files byte by byte, hands them to the name, check and copy functions, and
// compares the return code and the resulting bytes. Companion gives the one layout the entry by
// entry copy writes, so a test feeds in a source of another shape and expects Companion's bytes
// back. The offsets follow from a 26 byte header and 12 bytes for each descriptor: two descriptors
// end at 50, and 32 bytes of FinderInfo end at 82. Sources with one or three descriptors start
// their data at 38 or 62 instead.
class EaAdouble : public velmtest::EaTest {
protected:
    // The companion the copy writes: header with the source's filler, both descriptors,
    // the FinderInfo at 50 and the fork at 82.
    static std::string Companion(const std::string &finderInfo, const std::string &fork,
                                 const std::string &filler = "Mac OS X        ")
    {
        Be b = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 82, (uint32_t)fork.size()}}, filler);
        b.Raw(finderInfo).Raw(fork);
        return b.Str();
    }
    int Copy(const std::string &src, const std::string &dst, int mode)
    {
        return EACopyAdouble(P(src).c_str(), P(dst).c_str(), mode);
    }
};

// A FinderInfo that is not all zero, so that a kept one can be told from the zeros written for a
// missing one.
std::string Fi(char first)
{
    std::string fi(32, '\0');
    fi[0] = first;
    fi[8] = 0x40;
    return fi;
}

TEST_F(EaAdouble, AdPathPutsTheNameBesideTheFile)
{
    char buf[4096];
    // The slash at the end is dropped before the last name is taken, or the prefix would land on
    // an empty name.
    ASSERT_EQ(VELMEAAdPath("/volume1/s/a.txt/", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/volume1/s/._a.txt");
    ASSERT_EQ(VELMEAAdPath("a.txt", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "._a.txt");
    // With the prefix the name has 2 + 253 = 255 bytes, the longest a Linux file name may be; one
    // more 'n' below makes 256 and is refused.
    ASSERT_EQ(VELMEAAdPath(("/v/" + std::string(253, 'n')).c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(strlen(buf), 3 + 2 + 253u);

    errno = 0;
    EXPECT_EQ(VELMEAAdPath(("/v/" + std::string(254, 'n')).c_str(), buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_EA_NAME_TOO_LONG);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // A result that does not fit the buffer is refused, never cut.
    memset(buf, 'z', sizeof(buf));
    // The result is 18 characters long and needs a 19th byte for its terminator. The 'z' still in
    // place shows that nothing was written before the refusal.
    EXPECT_EQ(VELMEAAdPath("/volume1/s/a.txt", buf, 18), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_EA_NAME_TOO_LONG);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(VELMEAAdPath("/volume1/s/a.txt", buf, 19), 0);

    for (const char *bad : {(const char *)nullptr, ""}) {
        EXPECT_EQ(VELMEAAdPath(bad, buf, sizeof(buf)), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    EXPECT_EQ(VELMEAAdPath("a", buf, 0), -1);
}

// The codes tell the reasons apart: -2 for a name without the "._" prefix, -3 for a file that is
// missing or not AppleDouble, -4 for a valid companion with no file beside it.
TEST_F(EaAdouble, CheckAdFileTellsCompanionsOfExistingFiles)
{
    const std::string ad = Companion(Fi('a'), "");
    sb.Write("/d/file", "data");
    sb.Write("/d/._file", ad);
    sb.Write("/d/._gone", ad);
    sb.Write("/d/._text", "not appledouble");
    // Without its prefix this name is empty, so there is no file it could belong to.
    sb.Write("/d/._", ad);
    sb.Write("/d/plain", ad);
    // The link's target does not exist, yet the link itself counts as the file beside the
    // companion; a check that followed links would answer -4.
    ASSERT_EQ(symlink("nowhere", P("/d/dangling").c_str()), 0);
    sb.Write("/d/._dangling", ad);
    EXPECT_EQ(VELMEACheckAdFile(P("/d/._file").c_str()), 0);
    EXPECT_EQ(VELMEACheckAdFile(P("/d/._dangling").c_str()), 0);
    EXPECT_EQ(VELMEACheckAdFile(P("/d/plain").c_str()), -2);
    EXPECT_EQ(VELMEACheckAdFile(P("/d/._text").c_str()), -3);
    EXPECT_EQ(VELMEACheckAdFile(P("/d/._missing").c_str()), -3);
    EXPECT_EQ(VELMEACheckAdFile(P("/d/._gone").c_str()), -4);
    EXPECT_EQ(VELMEACheckAdFile(P("/d/._").c_str()), -4);
    // The folder itself and its parent are no file beside the candidate.
    for (const char *dots : {"/d/._.", "/d/._.."}) {
        sb.Write(dots, ad);
        EXPECT_EQ(VELMEACheckAdFile(P(dots).c_str()), -4) << dots;
    }
    EXPECT_EQ(VELMEACheckAdFile(""), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(EaAdouble, AMacCompanionWithALongFinderInfoEntryKeepsThirtyTwoBytes)
{
    // A Mac "._" file: the FinderInfo entry holds 3570 bytes (FinderInfo and the
    // attribute block), the fork follows it.
    const std::string fork = "the fork";
    // The fork starts at 50 + 3570 = 3620. The copy must find it by its descriptor and move it to
    // 82, dropping the 3538 bytes after the FinderInfo.
    Be mac = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 3570}, {2, 3620, (uint32_t)fork.size()}});
    mac.Raw(Fi('M')).Raw(std::string(3570 - 32, 'A')).Raw(fork);
    sb.Write("/v/._f", mac.Str());
    sb.Write("/v/old", std::string(5000, 'o'));  // a longer file is cut to what was written
    ASSERT_EQ(Copy("/v/._f", "/v/old", VELM_EA_ADCOPY_FROM_AD), 0);
    EXPECT_EQ(sb.Read("/v/old"), Companion(Fi('M'), fork));
    struct stat st;
    ASSERT_EQ(stat(P("/v/old").c_str(), &st), 0);
    // The entry by entry copy leaves its destination at 0777, unlike the plain mode, which takes
    // over the source's mode.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
}

TEST_F(EaAdouble, ABlankForkIsCopiedAsAnEmptyOne)
{
    // These 16 + 46 + 224 = 286 bytes are a resource fork without resources. The copy recognises
    // it and writes a fork of length 0, so the result ends at 82.
    std::string fork = std::string(16, '\x01') + "This resource fork intentionally left blank   " + std::string(224, '\0');
    // The fork's descriptor comes first here and second in the result, so entries are found by
    // their id and not by position. The filler is carried over from the source.
    Be src = velmtest::AdHeader(VELM_AD_VERSION2, {{2, 82, (uint32_t)fork.size()}, {9, 50, 32}}, "VELMARIS        ");
    src.Raw(Fi('b')).Raw(fork);
    sb.Write("/v/res", src.Str());
    ASSERT_EQ(Copy("/v/res", "/v/._f", VELM_EA_ADCOPY_TO_AD), 0);
    EXPECT_EQ(sb.Read("/v/._f"), Companion(Fi('b'), "", "VELMARIS        "));
}

TEST_F(EaAdouble, MissingEntriesAreWrittenEmpty)
{
    // The second descriptor has an id the copy does not carry over; it keeps the count at two
    // while the FinderInfo is missing.
    Be onlyFork = velmtest::AdHeader(VELM_AD_VERSION2, {{2, 50, 4}, {5, 54, 0}});
    onlyFork.Raw("FORK");
    sb.Write("/v/a", onlyFork.Str());
    ASSERT_EQ(Copy("/v/a", "/v/b", VELM_EA_ADCOPY_FROM_AD), 0);
    EXPECT_EQ(sb.Read("/v/b"), Companion(std::string(32, '\0'), "FORK"));

    Be onlyFi = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {3, 82, 0}});
    onlyFi.Raw(Fi('x'));
    sb.Write("/v/c", onlyFi.Str());
    ASSERT_EQ(Copy("/v/c", "/v/d", VELM_EA_ADCOPY_FROM_AD), 0);
    EXPECT_EQ(sb.Read("/v/d"), Companion(Fi('x'), ""));
}

struct Refused {
    const char *what;
    std::string bytes;
    std::string dst;
    int mode;
    int result;
};
// GoogleTest prints a parameter through this overload, so a failure shows the case's name instead
// of a dump of its bytes.
void PrintTo(const Refused &c, std::ostream *os) { *os << c.what; }

// Each source breaks one rule and is otherwise well formed, so the result can be traced to that
// rule: -1 for the version or the mode, -5 for a bad layout, -32 and -33 for the destination's
// name.
std::vector<Refused> RefusedCases()
{
    Be v1 = velmtest::AdHeader(VELM_AD_VERSION1, {{9, 38, 32}});
    v1.Zeros(32);
    Be v3 = velmtest::AdHeader(0x00030000, {{9, 38, 32}});
    v3.Zeros(32);
    Be three = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 62, 32}, {2, 94, 0}, {4, 94, 0}});
    three.Zeros(32);
    // The descriptor claims 1000 bytes from 82 on, but the file ends after 5 of them, at 87.
    Be farFork = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 82, 1000}});
    farFork.Zeros(32).Raw("short");
    // No data follows the descriptors: the file ends at 50, where the FinderInfo should start.
    Be shortFi = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 60, 0}});
    Be good = velmtest::AdHeader(VELM_AD_VERSION2, {{9, 50, 32}, {2, 82, 0}});
    good.Zeros(32);
    return {
        {"version 1", v1.Str(), "/v/out", VELM_EA_ADCOPY_FROM_AD, -1},
        {"unknown version", v3.Str(), "/v/out", VELM_EA_ADCOPY_FROM_AD, -1},
        {"three entries", three.Str(), "/v/out", VELM_EA_ADCOPY_FROM_AD, -5},
        {"fork beyond the end", farFork.Str(), "/v/out", VELM_EA_ADCOPY_FROM_AD, -5},
        {"FinderInfo beyond the end", shortFi.Str(), "/v/out", VELM_EA_ADCOPY_FROM_AD, -5},
        {"header cut short", good.Str().substr(0, 20), "/v/out", VELM_EA_ADCOPY_FROM_AD, -5},
        {"descriptors cut short", good.Str().substr(0, 30), "/v/out", VELM_EA_ADCOPY_FROM_AD, -5},
        {"Icon name", good.Str(), "/v/._ICON\r", VELM_EA_ADCOPY_TO_AD, -32},
        {"reserved character", good.Str(), "/v/._a:b", VELM_EA_ADCOPY_TO_AD, -33},
        {"reserved character plain", good.Str(), "/v/._a?b", VELM_EA_ADCOPY_PLAIN_AD, -33},
        {"unknown mode", good.Str(), "/v/out", 4, -1},
    };
}

class EaAdoubleRefused : public EaAdouble, public ::testing::WithParamInterface<Refused> {};

TEST_P(EaAdoubleRefused, LeavesNoDestination)
{
    velmtest::LogCapture log;
    sb.Write("/v/src", GetParam().bytes);
    EXPECT_EQ(Copy("/v/src", GetParam().dst, GetParam().mode), GetParam().result);
    EXPECT_FALSE(sb.Exists(GetParam().dst));
    // An unknown version returns -1 as well, so the log line is what identifies version 1.
    if (std::string(GetParam().what) == "version 1") {
        EXPECT_TRUE(log.Contains("Apple double v1 doens't support now"));
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// the text of a new case must differ from the others.
INSTANTIATE_TEST_SUITE_P(Cases, EaAdoubleRefused, ::testing::ValuesIn(RefusedCases()),
                         [](const auto &info) { return velmtest::CaseName(info.param.what); });

// A missing or empty source counts as success for the entry by entry copy, and no destination is
// created.
TEST_F(EaAdouble, NothingToCopyIsDone)
{
    EXPECT_EQ(Copy("/v/none", "/v/out", VELM_EA_ADCOPY_FROM_AD), 0);
    sb.Write("/v/empty", "");
    EXPECT_EQ(Copy("/v/empty", "/v/out", VELM_EA_ADCOPY_FROM_AD), 0);
    EXPECT_FALSE(sb.Exists("/v/out"));
    EXPECT_EQ(EACopyAdouble(nullptr, "/x", 0), -1);
    // A folder in a companion's place is no file to read: refused when opened.
    sb.Mkdir("/v/dir");
    EXPECT_EQ(Copy("/v/dir", "/v/out", VELM_EA_ADCOPY_FROM_AD), -2);
}

// The plain modes copy the file whole, by descriptor, and fail on a missing source.
TEST_F(EaAdouble, PlainModesCopyTheFileWhole)
{
    sb.Write("/v/src", "anything at all", 0640);
    // The old companion is longer than the new content, so bytes of it would remain if the copy
    // did not cut the file.
    sb.Write("/v/._copy", "an older and longer companion");
    ASSERT_EQ(Copy("/v/src", "/v/._copy", VELM_EA_ADCOPY_PLAIN_AD), 0);
    EXPECT_EQ(sb.Read("/v/._copy"), "anything at all");
    struct stat st;
    ASSERT_EQ(stat(P("/v/._copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Copy("/v/missing", "/v/copy2", VELM_EA_ADCOPY_PLAIN), -1);
    EXPECT_FALSE(sb.Exists("/v/copy2"));
}

}  // namespace
