// The network settings files beside their writers at once (tests/support/two_writers.hpp):
// the PPPoE settings and the name-server settings. Every change a call reported done must
// still stand afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "fakes.hpp"
#include "sandbox.hpp"
#include "two_writers.hpp"
#include "velm/net.h"
#include "velm/servicectl.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"

namespace {

using velmtest::WriterCall;
using velmtest::WriterRow;

constexpr int kRounds = 2;
const char kPppoe[] = "/etc/ppp/pppoe.conf";
const char kSecrets[] = "/etc/ppp/pap-secrets";
const char kFinished[] = "/finished";

class NetWriters : public ::testing::Test {
protected:
    NetWriters()
    {
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", sb.Path("/dev/null"));
        sb.LinkTool("/bin/cp", "cp");
        sb.LinkTool("/usr/bin/diff", "diff");
        fakes.Install("/bin/ps", {{"*", "  PID USER     COMMAND\n    1 root     /sbin/init\n", 0, ""}});
        fakes.Install("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    }
    std::string Key(const char *file, const char *key) const
    {
        char value[128] = "";
        return VLIBCFileGetKeyValue(sb.Path(file).c_str(), key, value, sizeof(value), 0) > 0 ? value : "<absent>";
    }
    /* Notes the call among those finished, in order. */
    void Finished(const std::string &name) const
    {
        int fd = open(sb.Path(kFinished).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            std::string line = name + "\n";
            EXPECT_EQ(write(fd, line.data(), line.size()), (ssize_t)line.size());
            close(fd);
        }
    }
    /* Whether the call finished after the other: its setting is the one that must stand. */
    bool FinishedLast(const std::string &name) const
    {
        std::string all = sb.Read(kFinished);
        return all.size() > name.size() && all.compare(all.size() - name.size() - 1, name.size() + 1, name + "\n") == 0 &&
               (all.size() == name.size() + 1 || all[all.size() - name.size() - 2] == '\n');
    }

    /* The PPPoE setting of a user named after the round: both files name the user. */
    WriterCall PppoeSet()
    {
        return {"VELMServicePPPoEConfSet",
                [](int r) {
                    VELM_PPPOE_CONF conf;
                    memset(&conf, 0, sizeof(conf));
                    snprintf(conf.szInterface, sizeof(conf.szInterface), "eth1");
                    snprintf(conf.szUser, sizeof(conf.szUser), "user%d", r);
                    snprintf(conf.szPassword, sizeof(conf.szPassword), "pw");
                    return VELMServicePPPoEConfSet(&conf);
                },
                [this](int r, bool, bool) {
                    const std::string user = "user" + std::to_string(r);
                    return Key(kPppoe, "USER") == user && sb.Read(kSecrets).find(user + "\t") == 0
                               ? ""
                               : "the files do not name " + user + ": " + sb.Read(kPppoe) + "|" + sb.Read(kSecrets);
                }};
    }

    velmtest::Sandbox sb;
    velmtest::FakePrograms fakes{sb};
};

/* The PPPoE settings' writer reads pppoe.conf under the lock of the change (lock_nw), once
 * a change cut off before is put back: a key another writer of the file set meanwhile
 * under that lock (a stand-in of the appliance's other writers of it) stands. The setting
 * is held at its read of pppoe.conf. */
TEST_F(NetWriters, ThePppoeSettingsKeepAKeySetMeanwhile)
{
    WriterRow row;
    row.file = kPppoe;
    row.readDir = sb.Path("/etc/ppp");
    row.readName = "pppoe.conf";
    row.delayMs = 80;
    row.staggerMs = 20;
    row.prepare = [this](int) {
        sb.Write(kPppoe, "ETH=eth0\nUSER=olduser\nTIMEOUT=60\n");
        sb.Write(kSecrets, "olduser\t*\t\"oldpw\"\n", 0600);
    };
    row.a = PppoeSet();
    row.a.holdAt = 1;
    row.b = {"another writer of pppoe.conf under lock_nw",
             [this](int r) {
                 if (VLIBCFileLock(0x400 | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 10) != 0)
                     return -1;
                 int set = VLIBCFileSetKeyValue(sb.Path(kPppoe).c_str(), "TIMEOUT", std::to_string(r + 90).c_str(), "%s=%s\n");
                 VLIBCFileUnlock(0x400);
                 return set == 1 ? 0 : -1;
             },
             [this](int r, bool, bool) {
                 return Key(kPppoe, "TIMEOUT") == std::to_string(r + 90) ? "" : "TIMEOUT is " + Key(kPppoe, "TIMEOUT");
             }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

/* A read of the PPPoE settings first finishes a change of the two files cut off: beside a
 * setting in the middle of its change (held at its read of pap-secrets, its journal
 * standing), it waits for the setting rather than put its files back. */
TEST_F(NetWriters, APppoeReadBesideASettingInProgressLeavesItsChange)
{
    WriterRow row;
    row.file = std::string(kPppoe) + " and " + kSecrets;
    row.readDir = sb.Path("/etc/ppp");
    row.readName = "pap-secrets";
    row.delayMs = 80;
    row.staggerMs = 20;
    row.prepare = [this](int) {
        sb.Write(kPppoe, "ETH=eth0\nUSER=olduser\n");
        sb.Write(kSecrets, "olduser\t*\t\"oldpw\"\n", 0600);
    };
    row.a = PppoeSet();
    row.b = {"VELMServicePPPoEConfGet",
             [](int) {
                 VELM_PPPOE_CONF conf;
                 return VELMServicePPPoEConfGet(&conf);
             },
             [](int, bool, bool) { return std::string(); }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

/* Two changes of the name servers: the one that finished last is the one /etc/resolv.conf
 * and the DNS mode hold (each writes the whole of the setting, so the other's is rightly
 * gone). A change is held at its read of the DNS mode, in its update. */
class NameServerWriters : public NetWriters {
protected:
    WriterRow Row(WriterCall b)
    {
        WriterRow row;
        row.file = "/etc/resolv.conf, the static list and the DNS mode";
        row.readDir = sb.Path("/etc");
        row.readName = "velminfo.conf";
        row.delayMs = 80;
        row.staggerMs = 20;
        row.alternate = true;
        row.prepare = [this](int) {
            sb.Write("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
            sb.Write("/etc/resolv.conf", "nameserver\t192.168.1.1\n");
            unlink(sb.Path(kFinished).c_str());
        };
        row.a = Set("10.0.0.1");
        row.b = std::move(b);
        return row;
    }
    WriterCall Set(const std::string &server)
    {
        const std::string name = "VLIBNetDNSSet " + server;
        return {name,
                [this, name, server](int) {
                    int rc = VLIBNetDNSSet(server.c_str());
                    Finished(name);
                    return rc;
                },
                [this, name, server](int, bool, bool) {
                    if (!FinishedLast(name))
                        return std::string();
                    return Key("/etc/velminfo.conf", "dns_mode") == "static" &&
                                   sb.Read("/etc/resolv.conf") == "nameserver\t" + server + "\n"
                               ? ""
                               : "finished last, yet resolv.conf holds " + sb.Read("/etc/resolv.conf") + " in mode " +
                                     Key("/etc/velminfo.conf", "dns_mode");
                }};
    }
};

TEST_F(NameServerWriters, TheListSetLastStands)
{
    auto res = velmtest::RunWriterRow(Row(Set("10.0.0.2")), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

TEST_F(NameServerWriters, TheModeSetLastStands)
{
    const std::string name = "VLIBNetDNSModeSet auto";
    WriterCall mode = {name,
                       [this, name](int) {
                           int rc = VLIBNetDNSModeSet("auto");
                           Finished(name);
                           return rc;
                       },
                       [this, name](int, bool, bool) {
                           return !FinishedLast(name) || Key("/etc/velminfo.conf", "dns_mode") == "auto"
                                      ? ""
                                      : "finished last, yet the mode is " + Key("/etc/velminfo.conf", "dns_mode");
                       }};
    auto res = velmtest::RunWriterRow(Row(mode), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

}  // namespace
