/*
 * Checks how one backup task is read from the LUN backup configuration into a structure the caller
 * owns. Each test has its own sandbox, writes the file there and asks for a section by name. The
 * result is the number of keys taken over, 0 when there is nothing to read and -1 for a null
 * argument. Two of the tests also make sure that no lock is left behind.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sandbox.hpp"
#include "velm/lun.h"
#include "vlib/error.h"
#include "vlib/filelock.h"

using velmtest::Sandbox;

namespace {

class LunBkpTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/tmp/lock");
        VLIBCErrSet(0);
    }
    void Conf(const std::string &text) { sb.Write(VELM_LUNBKP_TASK_CONF, text); }
    // Tries for the exclusive lock without waiting, and from a child process, so that a lock still
    // held by the test process counts as foreign. _exit ends the child without running the exit
    // handlers it inherited.
    bool LockFree()
    {
        pid_t pid = fork();
        if (pid == 0)
            _exit(VLIBCFileLock(0x4000000 | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 0) == 0 ? 0 : 1);
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    Sandbox sb;
};

TEST_F(LunBkpTask, EveryKeyFillsItsField)
{
    Conf("[other]\nlunname=nope\n"
         "[nightly]\nlunname=LUN-1\nfull_path=/volume1/@iSCSI/LUN-1\nbackup_user=admin\n"
         "last_bkp_time=2012-01-02 03:04\nbkp_server=backup.example\nbkp_ip=192.168.0.9\n"
         "server_passwd=c2VjcmV0\nlast_bkp_result=-2\nstage=3\ndest_type=1\n"
         "lunsize=5368709120000\nschedule_id=-1\n");
    VELMISCSILUNBKPTASK t{};
    // The section holds twelve keys; the lunname in the section before it is neither counted nor
    // read.
    ASSERT_EQ(VELMISCSILunBkpTaskConfigGet("nightly", &t), 12);
    EXPECT_STREQ(t.szLunName, "LUN-1");
    EXPECT_STREQ(t.szFullPath, "/volume1/@iSCSI/LUN-1");
    EXPECT_STREQ(t.szBackupUser, "admin");
    EXPECT_STREQ(t.szLastBkpTime, "2012-01-02 03:04");
    EXPECT_STREQ(t.szBkpServer, "backup.example");
    EXPECT_STREQ(t.szBkpIP, "192.168.0.9");
    EXPECT_STREQ(t.szServerPasswd, "c2VjcmV0");
    EXPECT_EQ(t.lastBkpResult, -2);
    EXPECT_EQ(t.stage, 3);
    EXPECT_EQ(t.destType, VELM_LUNBKP_DEST_NETWORK);
    // This size does not fit in 32 bits.
    EXPECT_EQ(t.ullLunSize, 5368709120000ULL);
    EXPECT_EQ(t.scheduleId, -1);
    EXPECT_TRUE(LockFree());
}

TEST_F(LunBkpTask, MissingKeysKeepTheCallersValuesAndLongTextsAreCut)
{
    Conf("[local]\nlunname=LUN-2\nbkp_ip=123456789012345678901234567890\n");
    VELMISCSILUNBKPTASK t{};
    t.scheduleId = 77;
    t.destType = 5;
    ASSERT_EQ(VELMISCSILunBkpTaskConfigGet("local", &t), 2);
    EXPECT_STREQ(t.szLunName, "LUN-2");
    // Of the 30 digits 19 are kept, and the text still ends in zero.
    EXPECT_STREQ(t.szBkpIP, "1234567890123456789");
    EXPECT_EQ(t.scheduleId, 77);
    EXPECT_EQ(t.destType, 5);
    EXPECT_STREQ(t.szBkpServer, "");
}

TEST_F(LunBkpTask, AbsentTaskOrFileReadsAsNothing)
{
    VELMISCSILUNBKPTASK t{};
    t.stage = 9;
    // There is no file yet; later the section is missing, then empty. All three give 0 and leave
    // stage at 9.
    EXPECT_EQ(VELMISCSILunBkpTaskConfigGet("nightly", &t), 0);
    Conf("[other]\nlunname=x\n[empty]\n");
    EXPECT_EQ(VELMISCSILunBkpTaskConfigGet("nightly", &t), 0);
    EXPECT_EQ(VELMISCSILunBkpTaskConfigGet("empty", &t), 0);
    EXPECT_EQ(t.stage, 9);
    EXPECT_STREQ(t.szLunName, "");
    EXPECT_TRUE(LockFree());
    EXPECT_EQ(VELMISCSILunBkpTaskConfigGet(nullptr, &t), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMISCSILunBkpTaskConfigGet("x", nullptr), -1);
}

}  // namespace
