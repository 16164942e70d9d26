// Stopping the domain list builders before a join: only a group that a trusted pid file
// names and whose process leads it is signalled; the lists and their databases go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "join_fixture.hpp"
#include "wins/join_int.hpp"

using velmtest::Join;

namespace {

/* A child that sleeps until it is signalled; with ownGroup it leads a group of its own. */
pid_t Sleeper(bool ownGroup)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (ownGroup)
            setpgid(0, 0);
        for (;;)
            pause();
    }
    if (ownGroup)
        setpgid(pid, pid);
    return pid;
}

/* The signal that ended the child, 0 when it still runs after the bound (then ended). */
int EndedBy(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 400; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 0;
}

TEST_F(Join, ListBuildersStopOnlyForTrustedGroupLeaders)
{
    pid_t leader = Sleeper(true);
    box.Write("/tmp/domain_user.pid", std::to_string(leader) + "\n");
    pid_t member = Sleeper(false);
    box.Write("/tmp/domain_group.pid", std::to_string(member) + "\n");
    for (const char *name : {"domain_list", ".db.domain_user", ".db.domain_group.tmp", "domain_user",
                             "kdc_ip"})
        box.Write(std::string("/usr/velm/etc/private/") + name, "x\n");

    velm::WINIDomainListBuildersStop();
    EXPECT_EQ(EndedBy(leader), SIGTERM);
    EXPECT_EQ(EndedBy(member), 0) << "a process that leads no group of its own is left alone";
    EXPECT_FALSE(box.Exists("/tmp/domain_user.pid"));
    EXPECT_FALSE(box.Exists("/tmp/domain_group.pid"));
    EXPECT_EQ(box.List("/usr/velm/etc/private"), (std::vector<std::string>{"domain_user", "kdc_ip", "smbpasswd"}));

    /* Pid 1, a link and garbage only lose their file. */
    box.Write("/tmp/domain_user.pid", "1\n");
    ASSERT_EQ(symlink(box.Path("/tmp/elsewhere").c_str(), box.Path("/tmp/domain_group.pid").c_str()), 0);
    velm::WINIDomainListBuildersStop();
    EXPECT_FALSE(box.Exists("/tmp/domain_user.pid"));
    EXPECT_FALSE(box.Exists("/tmp/domain_group.pid"));
    box.Write("/tmp/domain_user.pid", "-7\n");
    velm::WINIDomainListBuildersStop();
    EXPECT_FALSE(box.Exists("/tmp/domain_user.pid"));
}

}  // namespace
