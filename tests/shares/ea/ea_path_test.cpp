// Companion paths beside a file, the shortening of long names, and the hidden names.
#include <string>
#include <vector>

#include "ea_fixture.hpp"
#include "vlib/szlist.h"

namespace {

// Returns the path that VELMEAPath wrote, or "<failed N>" with the library's error number, so one
// string comparison checks both the result and the reason for a refusal.
std::string EaPath(int type, const std::string &path, const char *suffix, int cb = 4096)
{
    // At least one byte is allocated even when cb is zero or negative. The 'z' fill keeps leftover
    // zero bytes from passing for a terminator the call wrote.
    std::vector<char> buf(cb > 0 ? cb : 1, 'z');
    if (VELMEAPath(type, path.c_str(), suffix, buf.data(), cb) != 0)
        return "<failed " + std::to_string(VLIBCErrGet()) + ">";
    return buf.data();
}

std::string DirPath(int type, const std::string &path, int cb = 4096)
{
    std::vector<char> buf(cb, 'z');
    if (VELMEADirPath(type, path.c_str(), buf.data(), cb) != 0)
        return "<failed " + std::to_string(VLIBCErrGet()) + ">";
    return buf.data();
}

const std::string kTooLong = "<failed " + std::to_string(VELM_ERR_EA_NAME_TOO_LONG) + ">";

TEST(EaPath, CompanionsLieInTheEaDirectoryBesideTheFile)
{
    EXPECT_EQ(EaPath(1, "/v/s/x", VELM_EA_STREAM), "/v/s/@eaDir/x@VelmEAStream");
    EXPECT_EQ(EaPath(0, "/volume1/share", "VELM@file_index_queue"), "/volume1/@eaDir/share/VELM@file_index_queue");
    EXPECT_EQ(EaPath(1, "/v/s/dir/", VELM_EA_RESOURCE), "/v/s/@eaDir/dir@VelmResource");
    EXPECT_EQ(EaPath(1, "x", VELM_EA_STREAM), "@eaDir/x@VelmEAStream");
    EXPECT_EQ(EaPath(1, "/x", VELM_EA_STREAM), "/@eaDir/x@VelmEAStream");
    EXPECT_EQ(DirPath(1, "/v/s/x"), "/v/s/@eaDir");
    EXPECT_EQ(DirPath(0, "/v/s/x"), "/v/s/@eaDir/x");
    EXPECT_EQ(DirPath(0, "x"), "@eaDir/x");

    char buf[64];
    ASSERT_EQ(VELMEAPathGet(1, "/v/s/x", VELM_EA_STREAM, buf, sizeof(buf), VELM_EA_KIND_COMPANION), 0);
    EXPECT_STREQ(buf, "/v/s/@eaDir/x@VelmEAStream");
    // The AppleDouble kind takes no suffix and lies beside the file itself, not in "@eaDir". It is
    // refused for type 0, as is a kind of 2.
    ASSERT_EQ(VELMEAPathGet(1, "/v/s/x", nullptr, buf, sizeof(buf), VELM_EA_KIND_AD), 0);
    EXPECT_STREQ(buf, "/v/s/._x");
    EXPECT_EQ(VELMEAPathGet(0, "/v/s/x", nullptr, buf, sizeof(buf), VELM_EA_KIND_AD), -1);
    EXPECT_EQ(VELMEAPathGet(1, "/v/s/x", VELM_EA_STREAM, buf, sizeof(buf), 2), -1);
}

TEST(EaPath, BadArgumentsAreRefused)
{
    char buf[64];
    // Cleared so that the ENOENT checked below must come from this call.
    errno = 0;
    EXPECT_EQ(VELMEADirPath(1, "", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(VELMEADirPath(1, nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(VELMEADirPath(2, "/a", buf, sizeof(buf)), -1);
    EXPECT_EQ(VELMEAPath(1, nullptr, VELM_EA_STREAM, buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMEAPath(1, "", VELM_EA_STREAM, buf, sizeof(buf)), -1);
    EXPECT_EQ(VELMEAPath(1, "/a", nullptr, buf, sizeof(buf)), -1);
    EXPECT_EQ(VELMEAPath(3, "/a", VELM_EA_STREAM, buf, sizeof(buf)), -1);
}

TEST(EaPath, LongNamesAreShortenedWithACheckCharacter)
{
    // 300 bytes in all: 236 kept, 1 check character and 5 of extension make 242. The sum starts at
    // byte 241: 54 times 'p' (112) plus ".jpeg" (468) is 6516, and 6516 % 60 = 36 picks '-'.
    std::string jpeg = std::string(295, 'p') + ".jpeg";
    std::string got = EaPath(1, "/v/" + jpeg, VELM_EA_STREAM);
    // 236 bytes of the name, the check character, the extension.
    unsigned sum = 0;
    for (size_t i = 241; i < jpeg.size(); i++)
        sum += (unsigned char)jpeg[i];
    const std::string alphabet = "1234567890abcdefghijklmnopqrstuvwxyz-_=+';[]{}~`.!@#$%^&*() ";
    ASSERT_EQ(alphabet.size(), 60u);
    EXPECT_EQ(got, "/v/@eaDir/" + std::string(236, 'p') + alphabet[sum % 60] + ".jpeg@VelmEAStream");

    // Without an extension 241 bytes are kept. The 59 bytes of 0xC3 must count as 195 each: 11505
    // % 60 = 45 picks '}'. As signed chars they would count as -61 and pick another character.
    std::string plain = std::string(241, 'q') + std::string(59, '\xC3');
    sum = 0;
    for (size_t i = 241; i < plain.size(); i++)
        sum += (unsigned char)plain[i];
    EXPECT_EQ(EaPath(1, "/v/" + plain, VELM_EA_RESOURCE),
              "/v/@eaDir/" + std::string(241, 'q') + alphabet[sum % 60] + "@VelmResource");
    // A dot further back than the last six bytes is no extension.
    std::string farDot = std::string(290, 'r') + ".abcdefghi";
    EXPECT_EQ(EaPath(1, "/v/" + farDot, VELM_EA_STREAM).size(), 10 + 242 + 13u);
    // 242 bytes stay whole; the per-file paths are never shortened.
    EXPECT_EQ(EaPath(1, "/v/" + std::string(242, 's'), VELM_EA_STREAM),
              "/v/@eaDir/" + std::string(242, 's') + "@VelmEAStream");
    EXPECT_EQ(EaPath(0, "/v/" + plain, "x"), "/v/@eaDir/" + plain + "/x");
}

TEST(EaPath, NamesWhoseCutBytesSumAlikeShareACompanion)
{
    // No name here has a dot, so 241 bytes are kept and only the sum of the rest can tell them
    // apart.
    std::string head(241, 'h');
    std::string a = head + "ab" + std::string(40, 'z');
    std::string b = head + "ba" + std::string(40, 'z');
    // 'a' + 'b' = 'C' + 'z' - 60 + 60: the same sum modulo 60 over different bytes.
    std::string c = head + std::string(1, (char)('a' + 'b' - 'z' - 60)) + std::string(41, 'z');
    EXPECT_EQ(EaPath(1, "/v/" + a, VELM_EA_STREAM), EaPath(1, "/v/" + b, VELM_EA_STREAM));
    // The cut part of c starts with byte 13: 13 + 'z' (122) is 135 against 195 for "ab", a
    // difference of exactly 60.
    EXPECT_EQ(EaPath(1, "/v/" + a, VELM_EA_STREAM), EaPath(1, "/v/" + c, VELM_EA_STREAM));
    // 'c' in place of 'b' raises the sum by one, which moves to a neighbouring check character.
    std::string d = head + "ac" + std::string(40, 'z');
    EXPECT_NE(EaPath(1, "/v/" + a, VELM_EA_STREAM), EaPath(1, "/v/" + d, VELM_EA_STREAM));
}

TEST(EaPath, PathsThatDoNotFitAreRefusedNotCut)
{
    const std::string path = "/v/s/x";
    const std::string want = "/v/s/@eaDir/x@VelmEAStream";
    // The text has 26 bytes, so 27 with the terminator is the smallest size that fits.
    EXPECT_EQ(EaPath(1, path, VELM_EA_STREAM, (int)want.size() + 1), want);
    errno = 0;
    EXPECT_EQ(EaPath(1, path, VELM_EA_STREAM, (int)want.size()), kTooLong);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // The limit is measured before shortening: a long name in a deep folder is refused.
    std::string deep = "/" + std::string(3780, 'd') + "/" + std::string(300, 'n');
    // In full this is 4082 bytes, 7 for "@eaDir/" and 13 for the suffix, 4102 together; with the
    // name cut to 242 it would be 4044. The 8192-byte buffer holds either, so the refusal comes
    // from a separate limit.
    EXPECT_EQ(EaPath(1, deep, VELM_EA_STREAM, 8192), kTooLong);
    // "/v/s/@eaDir" needs only 12 bytes with its terminator, but the check counts "/v/s/@eaDir/x",
    // which needs 14.
    EXPECT_EQ(DirPath(1, "/v/s/x", 12), kTooLong) << "measured as the per-file directory";
    EXPECT_EQ(DirPath(1, "/v/s/x", 14), "/v/s/@eaDir");
}

TEST(EaPath, HiddenNames)
{
    // The last component is compared as a whole and without regard to case, after a trailing slash
    // is dropped. Null gives -1, so a non-zero result alone does not mean hidden.
    EXPECT_EQ(VELMEAIsHiddenDir("/volume1/share/@EADIR"), 1);
    EXPECT_EQ(VELMEAIsHiddenDir("/volume1/share/@eaDir/"), 1);
    EXPECT_EQ(VELMEAIsHiddenDir("@tmp"), 1);
    EXPECT_EQ(VELMEAIsHiddenDir("@tmpx"), 0);
    EXPECT_EQ(VELMEAIsHiddenDir("tmp"), 0);
    EXPECT_EQ(VELMEAIsHiddenDir("/volume1/eaDir"), 0);
    EXPECT_EQ(VELMEAIsHiddenDir(nullptr), -1);
    EXPECT_EQ(VELMEAIsHiddenName("@eadir"), 1);
    EXPECT_EQ(VELMEAIsHiddenName("eaDir"), 0);
    EXPECT_EQ(VELMEAIsHiddenName(nullptr), -1);

    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    VLIBCSzListPush(&list, "first");
    ASSERT_EQ(VELMEAHiddenDirListGet(&list), 0);
    // An assert, since the reads of items 1 and 2 below need both to exist. The names go after
    // "first".
    ASSERT_EQ(list->nItem, 3);
    EXPECT_STREQ(VLIBCSzListGet(list, 1), "@eaDir");
    EXPECT_STREQ(VLIBCSzListGet(list, 2), "@tmp");
    VLIBCSzListFree(list);
    EXPECT_EQ(VELMEAHiddenDirListGet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

}  // namespace
