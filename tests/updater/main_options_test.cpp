// Command line of the updater: what each option sets, what it refuses.
#include <getopt.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updt/main.h"
#include "sandbox.hpp"

namespace {

// Runs UPDTParseOptions on made-up command lines and compares its result, the options it fills in
// and the globals gszVolumePath and gfGroupUpdate. The parsing tests go through Parse, which
// resets those globals and getopt's position first, so no row depends on the one before it. In the
// tables 0 means accepted, 1 means that -h was met, and -1 means refused with a message. The last
// test parses nothing and checks the table of error keys by exit code.
struct OptCase {
    std::vector<std::string> args;
    int result;
    const char *volume;
    int group, decompress, rollback, config, disk;
    const char *event;
    const char *versionFile;
};

// Leaves opt as the caller declared it, uninitialised, so the zeros and empty strings the tests
// expect must be written by UPDTParseOptions itself.
int Parse(const std::vector<std::string> &args, UPDT_OPTIONS *opt)
{
    // Stands in for argv[0], which getopt skips; without it the first option of a row would be
    // passed over.
    std::vector<std::string> words{"updater"};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer to the characters owned by words, so words must be complete before this
    // point: a later insertion could move its strings.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    optind = 0;  // full re-initialisation of getopt between runs
    // A row without -v, -r or -d expects this preset back; otherwise it would see the path of an
    // earlier row.
    strcpy(gszVolumePath, "/volume1");
    gfGroupUpdate = 0;
    // The count comes from words and so leaves out the closing null: for {"-g", "-x"} it is 3,
    // while argv holds four pointers.
    return UPDTParseOptions((int)words.size(), argv.data(), opt);
}

std::string Label(const std::vector<std::string> &args)
{
    std::string label;
    for (auto &a : args)
        label += a + " ";
    return label;
}

// The longest path accepted. It has static storage, so the c_str() pointer kept in a case row
// stays valid.
const std::string k31(31, 'v');
const std::string k32(32, 'v');

TEST(MainOptions, EachOptionAndItsLimits)
{
    // -r sets the path and the rollback flag, and -d the path and the disk flag, which stays 1
    // when a later -v replaces the path. Parsing ends at -h: {"-g", "-h", "-q"} keeps the group
    // flag and never refuses -q.
    const OptCase cases[] = {
        {{}, 0, "/volume1", 0, 0, 0, 0, 0, "", ""},
        {{"-g", "-x", "-v", "/volume2"}, 0, "/volume2", 1, 1, 0, 0, 0, "", ""},
        {{"-r", "/volume3"}, 0, "/volume3", 0, 0, 1, 0, 0, "", ""},
        {{"-c", "before_service_start", "-p", "/etc/VERSION"}, 0, "/volume1", 0, 0, 0, 1, 0,
         "before_service_start", "/etc/VERSION"},
        // -v, -r and -d share one buffer: the last one given wins.
        {{"-d", "/volume1/upd@te", "-v", "/volume4"}, 0, "/volume4", 0, 0, 0, 0, 1, "", ""},
        {{"-v", "/volume4", "-d", "/tmp/patch"}, 0, "/tmp/patch", 0, 0, 0, 0, 1, "", ""},
        {{"-v", k31}, 0, k31.c_str(), 0, 0, 0, 0, 0, "", ""},
        {{"-g", "-h", "-q"}, 1, "/volume1", 1, 0, 0, 0, 0, "", ""},
        {{"-h", "stray"}, 1, "/volume1", 0, 0, 0, 0, 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Label(c.args));
        UPDT_OPTIONS opt;
        ASSERT_EQ(Parse(c.args, &opt), c.result);
        EXPECT_STREQ(gszVolumePath, c.volume);
        EXPECT_EQ(gfGroupUpdate, c.group);
        EXPECT_EQ(opt.fDecompress, c.decompress);
        EXPECT_EQ(opt.fRollbackVolume, c.rollback);
        EXPECT_EQ(opt.fConfigMode, c.config);
        EXPECT_EQ(opt.fDiskCheck, c.disk);
        EXPECT_STREQ(opt.szEvent, c.event);
        EXPECT_STREQ(opt.szVersionFile, c.versionFile);
    }
}

// Every refusal is logged and said on standard error, where the user of the command looks.
TEST(MainOptions, RefusalsAreLoggedAndSaidOnStandardError)
{
    // logged need only be the start of the message after "updater: ". The long arguments are one
    // character over their limits: "/" plus 127 letters makes 128 against 127, and 64 stands
    // against 63.
    const struct {
        std::vector<std::string> args;
        const char *logged;
    } cases[] = {
        {{"-q"}, "invalid option [q]"},
        {{"-v"}, "invalid option"},
        {{"-q", "-h"}, "invalid option [q]"},
        {{"-v", k32}, "argument of -v is longer than 31 characters"},
        {{"-r", k32}, "argument of -r is longer than 31 characters"},
        {{"-d", k32}, "argument of -d is longer than 31 characters"},
        {{"-p", "/" + std::string(127, 'p')}, "argument of -p is longer than 127 characters"},
        {{"-c", std::string(64, 'e')}, "argument of -c is longer than 63 characters"},
        // Operands, wherever they stand (the parser moves them behind the options).
        {{"/volume1/upd@te"}, "unexpected operand '/volume1/upd@te'"},
        {{"-g", "extra"}, "unexpected operand 'extra'"},
        {{"extra", "-x"}, "unexpected operand 'extra'"},
        {{"--", "-g"}, "unexpected operand '-g'"},
        {{"-c", "all", "-p", "/etc/VERSION", "4.1"}, "unexpected operand '4.1'"},
        // The version file belongs to the configuration mode only.
        {{"-p", "4.1"}, "option -p is only for the configuration mode (-c)"},
        {{"-d", "/volume1/upd@te", "-p", "/etc/VERSION"}, "option -p is only for"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Label(c.args));
        UPDT_OPTIONS opt;
        velmtest::LogCapture log;
        // Nothing may leave the loop body before the matching GetCapturedStderr, so the result is
        // checked only after that.
        testing::internal::CaptureStderr();
        int result = Parse(c.args, &opt);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(log.Contains(std::string("updater: ") + c.logged)) << log.All();
        // With position 0, rfind can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(err.rfind("updater: ", 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n') << err;
    }
}

// Uses another letter than the table's -q, so the logged character has to follow the input.
TEST(MainOptions, InvalidOptionIsLoggedWithItsCharacter)
{
    velmtest::LogCapture log;
    UPDT_OPTIONS opt;
    ASSERT_EQ(Parse({"-z"}, &opt), -1);
    EXPECT_TRUE(log.Contains("updater: invalid option [z]")) << log.All();
}

TEST(MainOptions, ErrorKeysFollowTheExitCodes)
{
    // Codes missing here, such as 2 and 21, have no expected key and are covered only by the null
    // check below.
    const struct { int code; const char *key; } keys[] = {
        {0, "upgrade_success"}, {1, "error_dirop"}, {3, "error_dirop"}, {4, "error_bootmediaop"},
        {5, "error_bootmediaop"}, {6, "error_read_ver"}, {7, "error_read_patch_ver"},
        {8, "error_read_mod"}, {9, "error_read_patch_mod"}, {10, "error_version"},
        {11, "error_model"}, {12, "error_company"}, {13, "error_patch"}, {14, "error_update_unknown"},
        {15, "error_bkp_bootmedia"}, {16, "error_bootmedia_space"}, {17, "error_update_unknown"},
        {18, "error_bootmediaop"}, {19, "error_bootmediaop"}, {20, "error_update_unknown"},
        {22, "error_update_unknown"}, {23, "error_memory"}, {24, "error_reboot"},
        {25, "error_ha_remote"}, {26, "error_patch"}, {27, "error_update_unknown"},
        {31, "error_update_unknown"}, {32, "error_mkfs"}, {33, "error_patch"}, {34, "error_mkfs"},
        {35, "error_mkfs"}, {36, "error_update_unknown"}, {40, "error_update_unknown"},
        {41, "error_apply_lock"}, {42, "error_update_unknown"}, {45, "error_update_unknown"},
        {46, "error_download"}, {47, "error_update_unknown"},
        {48, "error_upgrade_local_volume_abnormal"}, {49, "error_ha_is_not_healthy"},
        {50, "error_update_unknown"},
    };
    for (const auto &k : keys)
        EXPECT_STREQ(gszErrorKey[k.code], k.key) << k.code;
    // Catches a gap in the table, since an entry without an initialiser would be null.
    for (int i = 0; i < UPDT_ERROR_KEY_COUNT; ++i)
        EXPECT_NE(gszErrorKey[i], nullptr) << i;
}

}  // namespace
