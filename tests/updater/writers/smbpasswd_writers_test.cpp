// The Samba password file beside its writers at once (tests/support/two_writers.hpp): the
// conversion step that drops the system accounts' entries beside a password change, which
// the account tool writes under the account files' lock (lock_pw) as a new file renamed over
// the old. Each is held at its read of the file; both changes stand.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "sandbox.hpp"
#include "two_writers.hpp"
#include "updt/steps.h"
#include "vlib/filelock.h"

namespace {

constexpr int kRounds = 2;
constexpr unsigned kLockPw = 0x10;
const char kSmbPasswd[] = "/usr/velm/etc/private/smbpasswd";

std::string Entry(const std::string &name, int uid, const std::string &hash)
{
    return name + ":" + std::to_string(uid) + ":XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:" + hash + ":[U          ]:LCT-00000000:\n";
}

std::string Hash(int round)
{
    return std::string(31, 'A') + std::to_string(round % 10);
}

TEST(SmbPasswdWriters, ThePasswordChangedMeanwhileStands)
{
    velmtest::Sandbox sb;
    sb.Mkdir("/tmp/lock");
    sb.Mkdir("/usr/velm/etc/private");
    velmtest::WriterRow row;
    row.file = kSmbPasswd;
    row.readDir = sb.Path("/usr/velm/etc/private");
    row.readName = "smbpasswd";
    row.delayMs = 80;
    row.staggerMs = 20;
    row.alternate = true;
    row.prepare = [&](int) {
        sb.Write(kSmbPasswd, Entry("guest", 501, std::string(32, 'F')) + Entry("ann", 1026, std::string(32, '0')), 0600);
    };
    row.a = {"UpdateSmbPasswd", [](int) { return UpdateSmbPasswd(); },
             [&](int, bool, bool) {
                 return sb.Read(kSmbPasswd).find("guest:") == std::string::npos ? "" : "the system account's entry stands";
             }};
    row.b = {"password change",
             [&](int round) {
                 if (VLIBCFileLock(kLockPw | VLIB_FILE_LOCK_EX, 5) != 0)
                     return -1;
                 std::string text = sb.Read(kSmbPasswd);
                 const size_t at = text.find("ann:1026:");
                 int rc = -1;
                 if (at != std::string::npos) {
                     const size_t end = text.find('\n', at);
                     text.replace(at, end + 1 - at, Entry("ann", 1026, Hash(round)));
                     sb.Write(std::string(kSmbPasswd) + ".new", text, 0600);
                     rc = rename(sb.Path(std::string(kSmbPasswd) + ".new").c_str(), sb.Path(kSmbPasswd).c_str());
                 }
                 VLIBCFileUnlock(kLockPw);
                 return rc;
             },
             [&](int round, bool, bool) {
                 return sb.Read(kSmbPasswd).find(Entry("ann", 1026, Hash(round))) != std::string::npos
                            ? ""
                            : "the new password of ann is gone";
             }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

}  // namespace
