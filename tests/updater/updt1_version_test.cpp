// Version records of a patch and of the installed system, and the version rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "sandbox.hpp"
#include "updt/status.h"
#include "updt/version.h"

namespace {

using velmtest::LogCapture;
using velmtest::Sandbox;

using Keys = std::map<std::string, std::string>;

// Writes one key="value" line per key, in the map's sorted order. Values are not escaped, so a
// quote or line end inside a value would change what the reader sees.
std::string KvText(const Keys &keys)
{
    std::string text;
    for (auto &[k, v] : keys)
        text += k + "=\"" + v + "\"\n";
    return text;
}

// The accepted record that the patch tests start from. The refusal test copies it and alters one
// key per row, so every other key must stay valid or a row would fail for the wrong reason.
const Keys kPatch = {
    {"unique", "velm_bantam_ppc"}, {"majorversion", "4"},        {"minorversion", "1"},
    {"buildphase", "2"},           {"buildnumber", "3810"},      {"extractsize", "5000000000"},
    {"packageextractsize", "2048"}, {"indexdbextractsize", "12"},
};

// The extractsize of 5000000000 is above 4294967295, the largest unsigned 32-bit value, so a
// reader that parsed or stored it in 32 bits would not return the same number.
TEST(PatchVersion, ReadsEveryKeyIncludingSizesBeyond32Bits)
{
    Sandbox sb;
    sb.Write("/patch/VERSION", KvText(kPatch));
    PATCHVERSIONINFO info;
    int code = 0;
    ASSERT_EQ(0, UPDTReadPatchVersion(sb.Path("/patch").c_str(), &info, &code));
    EXPECT_STREQ("velm_bantam_ppc", info.unique);
    EXPECT_EQ(4, info.majorversion);
    EXPECT_EQ(1, info.minorversion);
    EXPECT_EQ(2, info.buildphase);
    EXPECT_EQ(3810, info.buildnumber);
    // No key holds this value. It is derived as major * 100 + minor, here 4 * 100 + 1 = 401.
    EXPECT_EQ(401, info.versioncode);
    EXPECT_EQ(5000000000LL, info.extractsize);
    EXPECT_EQ(2048, info.packageextractsize);
    EXPECT_EQ(12, info.indexdbextractsize);
}

// Each row changes or removes one key of kPatch and expects the return value, the code and, where
// one is given, a piece of the log. Code 9 belongs to the unique name, 7 to the numbers and sizes.
TEST(PatchVersion, RefusalsCarryTheirCodeAndLine)
{
    struct Case {
        const char *key;    // key changed (nullptr: none)
        const char *value;  // nullptr: key removed
        // 0 means that the record is accepted and the call must return 0. With any other code it
        // must return -1.
        int code;
        const char *log;
    };
    // Values too long for their field, such as a major version of five characters, fail as if the
    // key were missing. "0" and "abc" as build number get past that and are refused by the later
    // range check instead. That check logs build number, major and minor in this order, hence
    // "3810, 0, 1" for major 0. The size check likewise logs its three sizes in the order extract,
    // package, indexdb.
    const Case cases[] = {
        {"unique", nullptr, 9, nullptr},
        {"unique", "0123456789012345678901234567890123", 9, nullptr},
        {"majorversion", nullptr, 7, "Fail to read new major version"},
        {"majorversion", "12345", 7, "Fail to read new major version"},
        {"minorversion", nullptr, 7, "Fail to read new minor version"},
        {"buildphase", nullptr, 7, "Fail to read new build phase"},
        {"buildnumber", nullptr, 7, "Fail to read new build number"},
        {"buildnumber", "123456789", 7, "Fail to read new build number"},
        {"extractsize", nullptr, 7, "Fail to get patch size"},
        {"packageextractsize", nullptr, 7, "Fail to get package size"},
        {"indexdbextractsize", nullptr, 7, "Fail to get indexdb size"},
        {"buildnumber", "0", 7, "bad buildnumber or version of patch in ["},
        {"buildnumber", "abc", 7, "bad buildnumber or version of patch in ["},
        {"majorversion", "0", 7, "]: 3810, 0, 1"},
        {"majorversion", "1", 0, nullptr},  // 101 is a valid record; the check refuses it
        // Sizes no disk holds, or below zero, would pass the space checks by overflowing.
        {"extractsize", "9223372036854775807", 7, "bad sizes of patch in ["},
        {"extractsize", "99999999999999999999", 7, "bad sizes of patch in ["},
        {"extractsize", "-5000000", 7, "]: -5000000, 2048, 12"},
        {"packageextractsize", "9223372036854775000", 7, "bad sizes of patch in ["},
        {"packageextractsize", "-1", 7, "bad sizes of patch in ["},
        {"indexdbextractsize", "-12", 7, "bad sizes of patch in ["},
        {"extractsize", "1099511627776", 0, nullptr},  // a petabyte is the largest size
        {"extractsize", "1099511627777", 7, "bad sizes of patch in ["},
    };
    Sandbox sb;
    for (const Case &c : cases) {
        // A fresh copy for each row, so that one row's change does not carry over into the next.
        Keys keys = kPatch;
        if (c.value)
            keys[c.key] = c.value;
        else
            keys.erase(c.key);
        sb.Write("/patch/VERSION", KvText(keys));
        // The capture must exist before the read, since the refusal is logged during that call.
        LogCapture log;
        PATCHVERSIONINFO info;
        int code = 0;
        EXPECT_EQ(c.code ? -1 : 0, UPDTReadPatchVersion(sb.Path("/patch").c_str(), &info, &code))
            << c.key;
        EXPECT_EQ(c.code, code) << c.key << "=" << (c.value ? c.value : "(none)");
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.All();
        }
    }
}

// Three files are refused with code 7: an empty one, a missing one (content is nullptr, so nothing
// is written) and one with mode 0200, which grants no read permission. The log has to name the
// full path each time.
TEST(PatchVersion, TheFileMustBeANonEmptyReadableRegularFile)
{
    Sandbox sb;
    const std::pair<const char *, int> cases[] = {{"", 0644}, {nullptr, 0}, {"x", 0200}};
    for (auto [content, mode] : cases) {
        // Without this the empty file of the first round would still be there in the second, which
        // needs the file to be absent.
        unlink(sb.Path("/patch/VERSION").c_str());
        sb.Mkdir("/patch");
        if (content)
            sb.Write("/patch/VERSION", content, mode);
        LogCapture log;
        PATCHVERSIONINFO info;
        int code = 0;
        EXPECT_EQ(-1, UPDTReadPatchVersion(sb.Path("/patch").c_str(), &info, &code));
        EXPECT_EQ(7, code);
        EXPECT_TRUE(log.Contains("the file [" + sb.Path("/patch") + "/VERSION]")) << log.All();
    }
    // A null path also returns -1 but leaves the code at 0, unlike a bad file, which sets 7. A
    // caller cannot tell success from failure by the code alone.
    PATCHVERSIONINFO info;
    int code = 0;
    EXPECT_EQ(-1, UPDTReadPatchVersion(nullptr, &info, &code));
    EXPECT_EQ(0, code);
}

// The root is passed as plain "/tmpRoot", not through sb.Path, yet the files lie in the sandbox:
// this reader takes a root as the program sees it. The numbers come from VERSION and the unique
// name from velminfo.conf, so two files have to be in place.
TEST(SystemVersion, ReadsUnderTheGivenRootAndRefusesWithItsCodes)
{
    Sandbox sb;
    const Keys version = {{"majorversion", "4"}, {"minorversion", "0"}, {"buildphase", "1"},
                          {"buildnumber", "3700"}};
    struct Case {
        const char *key;
        const char *value;
        bool noUnique;
        int code;
        const char *log;
    };
    // A missing unique name gives 8 and a bad number 6, where the patch reader uses 9 and 7. The
    // first row changes nothing and is the accepted case.
    const Case cases[] = {
        {nullptr, nullptr, false, 0, nullptr},
        {nullptr, nullptr, true, 8, "fail to read company in "},
        {"majorversion", nullptr, false, 6, "fail to read major version in "},
        {"majorversion", "12345", false, 6, "fail to read major version in "},
        {"minorversion", nullptr, false, 6, "fail to read minor version in "},
        {"buildphase", nullptr, false, 6, "fail to read buildphase in "},
        {"buildnumber", nullptr, false, 6, "fail to read buildnumber in "},
        {"buildnumber", "0", false, 6, "bad buildnumber or version of system in [/tmpRoot]"},
    };
    for (const Case &c : cases) {
        Keys keys = version;
        // A key with a value replaces the entry, and a key alone removes it. Rows without a key
        // leave VERSION as it is and vary only velminfo.conf.
        if (c.key && c.value)
            keys[c.key] = c.value;
        else if (c.key)
            keys.erase(c.key);
        // Both files are written again for every row, which undoes the change made by the row
        // before.
        sb.Write("/tmpRoot/etc.defaults/VERSION", KvText(keys));
        sb.Write("/tmpRoot/etc.defaults/velminfo.conf",
                 c.noUnique ? "supportraid=\"no\"\n" : "unique=\"velm_bantam_ppc\"\n");
        LogCapture log;
        SYSVERSIONINFO info;
        int code = 0;
        EXPECT_EQ(c.code ? -1 : 0, UPDTReadSystemVersion("/tmpRoot", &info, &code));
        EXPECT_EQ(c.code, code) << (c.key ? c.key : "unique");
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.All();
        }
        if (c.code == 0) {
            EXPECT_STREQ("velm_bantam_ppc", info.unique);
            // Derived as for a patch: 4 * 100 + 0 = 400.
            EXPECT_EQ(400, info.versioncode);
            EXPECT_EQ(3700, info.buildnumber);
            EXPECT_EQ(1, info.buildphase);
        }
    }
}

// The rows fix which rule wins. A major version of 1 on either side gives 13, even for a network
// installation. Next, an installed system older than 4.0 gives 20, which a network installation
// skips. Last come the build numbers, with code 10.
TEST(CheckVersion, RulesInOrderWithCodesAndMessages)
{
    struct Case {
        int orgMajor, orgMinor, orgBuild;
        int newMajor, newBuild;
        int net, equal;
        int code;
        const char *extramsg;
    };
    // The last three rows cover the build rule. Build 3800 over 3800 is refused unless equal is
    // set, and 3801 over 3800 is refused even with both net and equal set. Installed version 2.0
    // is sent to 2.2 first, while 2.1, 2.2 and 3.99 are sent to 4.0.
    const Case cases[] = {
        {1, 9, 100, 4, 3800, 0, 0, 13, nullptr},
        {4, 0, 3700, 1, 3800, 0, 0, 13, nullptr},
        {1, 0, 100, 4, 3800, 1, 0, 13, nullptr},
        {2, 0, 1000, 4, 3800, 0, 0, 20, "Please upgrade to ZEB 2.2 first."},
        {2, 1, 1000, 4, 3800, 0, 0, 20, "Please upgrade to ZEB 4.0 first."},
        {2, 2, 1000, 4, 3800, 0, 0, 20, "Please upgrade to ZEB 4.0 first."},
        {3, 99, 1000, 4, 3800, 0, 0, 20, "Please upgrade to ZEB 4.0 first."},
        {2, 2, 1000, 4, 3800, 1, 0, 0, nullptr},  // a network installation skips the rule
        {4, 0, 3700, 4, 3800, 0, 0, 0, nullptr},
        {4, 0, 3800, 4, 3800, 0, 0, 10, nullptr},
        {4, 0, 3800, 4, 3800, 0, 1, 0, nullptr},
        {4, 0, 3801, 4, 3800, 1, 1, 10, nullptr},
    };
    Sandbox sb;
    sb.Mkdir("/tmp");
    sb.Mkdir("/var/log");
    for (const Case &c : cases) {
        // A message left by an earlier row would break the rows that expect no message file at
        // all.
        unlink(sb.Path(UPDT_MESSAGE_FILE).c_str());
        // The initializers go by position, and the two structs order their members differently:
        // versioncode is the fourth value here but the sixth in the patch record. A member added
        // or moved in either struct means changing these lists too.
        SYSVERSIONINFO org = {"m", c.orgMajor, c.orgMinor, c.orgMajor * 100 + c.orgMinor,
                              c.orgBuild, 3};
        PATCHVERSIONINFO patch = {"m", c.newMajor, 1, 2, c.newBuild, c.newMajor * 100 + 1,
                                  0, 0, 0};
        LogCapture log;
        int code = 0;
        EXPECT_EQ(c.code ? -1 : 0, UPDTCheckVersion(&org, &patch, c.net, c.equal, &code));
        EXPECT_EQ(c.code, code) << c.orgMajor << "." << c.orgMinor << " " << c.orgBuild;
        if (c.extramsg) {
            EXPECT_EQ(std::string("extramsg=\"") + c.extramsg + "\"\n", sb.Read(UPDT_MESSAGE_FILE));
        } else {
            // Refusals with code 10 or 13 leave no message file either; among these rows only code
            // 20 writes one.
            EXPECT_FALSE(sb.Exists(UPDT_MESSAGE_FILE));
        }
        if (c.code == 10) {
            EXPECT_TRUE(log.Contains("orgBuildNumber = " + std::to_string(c.orgBuild) +
                                     ", newBuildNumber=" + std::to_string(c.newBuild)));
        }
    }
    // The update log is not removed between rows, so it is searched rather than compared whole.
    // The line wanted comes from the accepted row with build 3700 and reads
    // major.minor.buildphase.buildnumber on both sides: 4, 0, 3, 3700 and 4, 1, 2, 3800.
    std::string updateLog = sb.Read(UPDT_UPDATE_LOG);
    EXPECT_NE(std::string::npos,
              updateLog.find("\tUpgrade from version 4.0.3.3700 to version 4.1.2.3800\n"))
        << updateLog;
}

// Components compare as numbers, so 4.10 is above 4.9. The words rank alpha, beta, rc, and all of
// them stay below a number in the same place, which puts 1.2.rc before 1.2.0.1.
TEST(CompareVersionString, DottedComponentsWithPreReleaseWords)
{
    struct Case {
        const char *a, *b;
        int result;
    };
    // A null on either side gives 0, the same answer as for equal versions, so callers must rule
    // out null themselves. An extra component counts even when it is 0: 4.1 is below 4.1.0, though
    // 4.1 and "4.1." are equal.
    const Case cases[] = {
        {"1.2.rc", "1.2.0.1", -1}, {"1.2.beta", "1.2.rc", -1}, {"1.2.ALPHA", "1.2.Beta", -1},
        {"1.2.0.1", "1.2.rc", 1},  {"4.1", "4.1", 0},          {"4.10", "4.9", 1},
        {"4.1.1", "4.1", 1},       {"4.1", "4.1.0", -1},       {"", "1", -1},
        {"1", "", 1},              {"", "", 0},                {nullptr, "1", 0},
        {"1", nullptr, 0},         {"2.rc", "2.0", -1},
        // An empty component is a 0 in its place; empty ones at the end add nothing.
        {"1..3", "1.0.3", 0},      {"1.0.3", "1..3", 0},       {"1..3", "1.1.3", -1},
        {".5", "0.5", 0},          {"4.1.", "4.1", 0},         {"4.1", "4.1..", 0},
        {"4.1..", "4.1.0.1", -1},  {"..............................9", "0", 1},
        // Only the first 31 characters are compared.
        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.9", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.2", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, UPDTCompareVersionString(c.a, c.b))
            << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
}

}  // namespace
