// Stopping the domain list builders before a join: only a group that a trusted pid file
// names and whose process leads it is signalled; the lists and their databases stay.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "join_fixture.hpp"
#include "wins/join_int.hpp"

using velmtest::Join;

namespace {

/* The stop may reap a builder it ended (a builder can be the caller's own child), so the
 * children note a SIGTERM in a file of their own instead of in their exit status. */
char gTermMark[4096];

void NoteTerm(int)
{
    int fd = open(gTermMark, O_CREAT | O_WRONLY, 0600);
    if (fd >= 0)
        close(fd);
    _exit(0);
}

std::string TermMark(const std::string &dir, pid_t pid)
{
    return dir + "/term." + std::to_string(pid);
}

/* A child that sleeps until it is signalled; with ownGroup it leads a group of its own. It
 * returns once the child's SIGTERM handler stands. */
pid_t Sleeper(bool ownGroup, const std::string &dir)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (ownGroup)
            setpgid(0, 0);
        snprintf(gTermMark, sizeof(gTermMark), "%s", TermMark(dir, getpid()).c_str());
        signal(SIGTERM, NoteTerm);
        ssize_t ignored = write(ready[1], "r", 1);
        (void)ignored;
        for (;;)
            pause();
    }
    if (ownGroup)
        setpgid(pid, pid);
    char byte;
    ssize_t got = read(ready[0], &byte, 1);
    close(ready[0]);
    close(ready[1]);
    return got == 1 ? pid : -1;
}

/* SIGTERM when the child noted one and is gone within the bound, -1 when it went otherwise,
 * 0 when it still runs after the bound (then it is ended). */
int EndedBy(pid_t pid, const std::string &dir, int boundMs = 10000)
{
    for (int i = 0; i < boundMs / 5; i++) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r == -1 && errno == ECHILD))
            return access(TermMark(dir, pid).c_str(), F_OK) == 0 ? SIGTERM : -1;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 0;
}

TEST_F(Join, ListBuildersStopOnlyForTrustedGroupLeaders)
{
    const std::string marks = box.Path("/tmp");
    pid_t leader = Sleeper(true, marks);
    ASSERT_GT(leader, 0);
    box.Write("/tmp/domain_user.pid", std::to_string(leader) + "\n");
    pid_t member = Sleeper(false, marks);
    ASSERT_GT(member, 0);
    box.Write("/tmp/domain_group.pid", std::to_string(member) + "\n");
    /* The lists and databases in place stay (a join whose refresh fails keeps them); only
     * what the ended builder left half made goes. */
    const std::string own = std::to_string(leader), other = std::to_string(member);
    for (const std::string &name : std::vector<std::string>{"domain_list", ".db.domain_user", ".db.domain_group", "domain_user",
                                    "domain_user.CORP", "kdc_ip", "domain_user.tmp.CORP." + own,
                                    "domain_group.tmp.TRUSTED." + own, ".db.domain_user." + own,
                                    ".db.domain_user." + own + "-journal",
                                    "domain_user.tmp.CORP." + other, ".db.domain_group." + other})
        box.Write(std::string("/usr/velm/etc/private/") + name, "x\n");

    velm::WINIDomainListBuildersStop();
    EXPECT_EQ(EndedBy(leader, marks), SIGTERM);
    EXPECT_EQ(EndedBy(member, marks, 500), 0) << "a process that leads no group of its own is left alone";
    EXPECT_FALSE(box.Exists("/tmp/domain_user.pid"));
    EXPECT_FALSE(box.Exists("/tmp/domain_group.pid"));
    EXPECT_EQ(box.List("/usr/velm/etc/private"),
              (std::vector<std::string>{".db.domain_group", ".db.domain_group." + other, ".db.domain_user",
                                        "domain_list", "domain_user", "domain_user.CORP",
                                        "domain_user.tmp.CORP." + other, "kdc_ip", "smbpasswd"}));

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
