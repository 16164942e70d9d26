// Runs one road of the library in a process of its own, so that a test can load the power-cut
// library into it (and into every program it runs) and cut it off anywhere:
//   run_road CLOCK join DOMAIN USER PASSWORD
//   run_road CLOCK leave WORKGROUP
//   run_road CLOCK pppoe INTERFACE USER PASSWORD
//   run_road CLOCK service-set ID VOLUME
//   run_road CLOCK share-move SOURCE DESTINATION STEP
//   run_road CLOCK share-create NAME PATH STATUS
//   run_road CLOCK share-set OLDNAME NAME PATH STATUS (the stored share with these changed)
//   run_road CLOCK share-lock NAME
//   run_road CLOCK share-unlock NAME PASSPHRASE
//   run_road CLOCK share-delete NAME CLEANDATA
//   run_road CLOCK guest-net          (the conversion step that sets up the guest network)
//   run_road CLOCK zone ZONE
//   run_road CLOCK task HOUR (a new daily task of the crontab backend at HOUR:00)
//   run_road CLOCK task-edit ID HOUR (the task's run hour set to HOUR)
//   run_road CLOCK task-remove ID (the task of the crontab backend removed)
//   run_road CLOCK ea-upgrade PATH SUFFIX (the older attribute data of a file converted)
//   run_road CLOCK ea-copy SOURCE DESTINATION MOVE (a file's attributes copied or moved)
//   run_road CLOCK walk-write PATH TEXT (TEXT written to PATH opened through the walk, unsynced)
//   run_road CLOCK user-rebuild        (the user cache built anew and moved over the live set)
//   run_road CLOCK user-get NAME       (a user looked up, the cache rebuilt first when stale)
//   run_road CLOCK group-rebuild       (the group cache built anew and moved over the live set)
//   run_road CLOCK recycle-upgrade     (the old recycle-bin switch turned into every share's)
// CLOCK starts the virtual clock (waits are counted, not slept). The system root comes from
// VELM_ROOT. A join or leave runs in a network namespace of its own, so that no name is asked
// of a real server. The exit status is 0 when the road returned 0, 1 when it returned -1,
// 2 for a bad command line, 3 when the namespace is refused.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "sched/sched_int.hpp"
#include "vlib/mresult.h"
#include "vlib/walk.hpp"
#include "updt/steps.h"
#include "velm/sched.h"
#include "velm/serviceplace.h"
#include "velm/share_encrypt.h"
#include "velm/share_set.h"
#include "velm/servicectl.h"
#include "velm/timezone.h"
#include "velm/user.h"
#include "velm/ea.h"
#include "velm/group.h"
#include "velm/share_recycle.h"
#include "velm/wins.h"

namespace {

bool OwnNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq req;
    memset(&req, 0, sizeof(req));
    strcpy(req.ifr_name, "lo");
    bool up = sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags |= IFF_UP;
    up = up && ioctl(sock, SIOCSIFFLAGS, &req) == 0;
    if (sock >= 0)
        close(sock);
    return up;
}

int Domain(int argc, char **argv)
{
    const bool join = strcmp(argv[2], "join") == 0;
    if (argc != (join ? 6 : 4))
        return 2;
    if (!OwnNetwork())
        return 3;
    std::string empty;
    VELMWINJOIN req;
    memset(&req, 0, sizeof(req));
    req.join = join;
    req.szDomain = argv[3];
    req.szUser = join ? argv[4] : empty.data();
    req.szPassword = join ? argv[5] : empty.data();
    return VELMWinJoin1(&req) == 0 ? 0 : 1;
}

int Pppoe(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    VELM_PPPOE_CONF conf;
    memset(&conf, 0, sizeof(conf));
    snprintf(conf.szInterface, sizeof(conf.szInterface), "%s", argv[3]);
    snprintf(conf.szUser, sizeof(conf.szUser), "%s", argv[4]);
    snprintf(conf.szPassword, sizeof(conf.szPassword), "%s", argv[5]);
    return VELMServicePPPoEConfSet(&conf) == 0 ? 0 : 1;
}

int ServiceSet(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    return VELMServiceSet(atoi(argv[3]), argv[4]) == 0 ? 0 : 1;
}

int ShareMove(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    return VELMShareMove(argv[3], argv[4], atoi(argv[5]), nullptr) == 0 ? 0 : 1;
}

int ShareCreate(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    VELMSHARE t = {};
    t.szName = argv[3];
    t.szPath = argv[4];
    t.szComment = const_cast<char *>("");
    t.fType = VELM_SHARE_RW;
    t.browseable = 1;
    t.status = (unsigned)strtoul(argv[5], nullptr, 0);
    t.lenEncKey = 32;
    return VELMShareSet(nullptr, &t, nullptr) == 0 ? 0 : 1;
}

int ShareSetStored(const char *szOld, const char *szName, const char *szPath, unsigned status)
{
    PVELMSHARE p = nullptr;
    if (VELMShareGet(szOld, &p) != 0)
        return 1;
    VELMSHARE t = *p;
    t.szName = const_cast<char *>(szName);
    t.szPath = const_cast<char *>(szPath);
    t.status = status;
    int rc = VELMShareSet(szOld, &t, nullptr) == 0 ? 0 : 1;
    VELMShareFree(p);
    return rc;
}

int ShareSet(int argc, char **argv)
{
    if (argc != 7)
        return 2;
    return ShareSetStored(argv[3], argv[4], argv[5], (unsigned)strtoul(argv[6], nullptr, 0));
}

/* One encryption action on the share of the name, read and saved by the action. */
int EncAction(int action, const char *szName, const char *szPass, int keyMode)
{
    VELMSHAREENC ctx;
    memset(&ctx, 0, sizeof(ctx));
    snprintf(ctx.szName, sizeof(ctx.szName), "%s", szName);
    snprintf(ctx.szPassword, sizeof(ctx.szPassword), "%s", szPass);
    ctx.keyMode = keyMode;
    ctx.lenKey = 32;
    return VELMShareEncryptionAction(action, &ctx) == 0 ? 0 : 1;
}

int ShareLockUnlock(int argc, char **argv, bool lock)
{
    if (argc != (lock ? 4 : 5))
        return 2;
    return EncAction(lock ? VELM_ENC_LOCK : VELM_ENC_UNLOCK, argv[3], lock ? "" : argv[4], VELM_ENC_KEYMODE_SHARE);
}

int ShareDelete(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    VLIB_MRESULT *pResult = VLIBCMResultAlloc();
    const char *names[] = {argv[3]};
    int rc = pResult && VELMShareDelete(names, 1, atoi(argv[4]), &pResult) == 0 ? 0 : 1;
    VLIBCMResultFree(pResult);
    return rc;
}

int Zone(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    return VELMZoneSet(argv[3]) == 1 ? 0 : 1;
}

int Task(int argc, char **argv)
{
    if (argc != 4 || VELMSchedBackendInit() != 0)
        return 2;
    PVELM_SCHED_TASK t = VELMSchedTaskAlloc();
    if (!t)
        return 2;
    t->type = VELM_SCHED_TYPE_DAILY;
    t->runHour = (unsigned)atoi(argv[3]);
    t->state = VELM_SCHED_STATE_ENABLED;
    snprintf(t->szWeek, sizeof(t->szWeek), "1111111");
    snprintf(t->szCmd, sizeof(t->szCmd), "echo run\n");
    snprintf(t->szApp, sizeof(t->szApp), "VELM.TWK.TaskScheduler.Script");
    int rc = VELMSchedTaskSave(t) == 0 ? 0 : 1;
    VELMSchedTaskFree(t);
    return rc;
}

int TaskEdit(int argc, char **argv)
{
    if (argc != 5 || VELMSchedBackendInit() != 0)
        return 2;
    PVELM_SCHED_TASK t = VELMSchedTaskAlloc();
    if (!t)
        return 2;
    int rc = VELMSchedTaskLoad(atoi(argv[3]), t) == 0 ? 0 : 2;
    t->runHour = (unsigned)atoi(argv[4]);
    rc = rc == 0 && VELMSchedTaskSave(t) == 0 ? 0 : rc == 0 ? 1 : rc;
    VELMSchedTaskFree(t);
    return rc;
}

int TaskRemove(int argc, char **argv)
{
    if (argc != 4 || VELMSchedBackendInit() != 0)
        return 2;
    return velm::SchedBackends().slots[0].remove(atoi(argv[3])) == 1 ? 0 : 1;
}

int EaUpgrade(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    return VELMEAUpgrade(argv[3], argv[4]) >= 0 ? 0 : 1;
}

int EaCopy(int argc, char **argv)
{
    if (argc != 6)
        return 2;
    return VELMEACopy(argv[3], argv[4], atoi(argv[5]), 1, -1, -1, 0, 0) == 0 ? 0 : 1;
}

int WalkWrite(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    int fd = vlib::WalkOpen(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 1;
    const size_t n = strlen(argv[4]);
    const bool whole = write(fd, argv[4], n) == (ssize_t)n;
    close(fd);
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    PLATClockVirtual((time_t)strtoll(argv[1], nullptr, 10));
    if (strcmp(argv[2], "join") == 0 || strcmp(argv[2], "leave") == 0)
        return Domain(argc, argv);
    if (strcmp(argv[2], "pppoe") == 0)
        return Pppoe(argc, argv);
    if (strcmp(argv[2], "service-set") == 0)
        return ServiceSet(argc, argv);
    if (strcmp(argv[2], "share-move") == 0)
        return ShareMove(argc, argv);
    if (strcmp(argv[2], "share-create") == 0)
        return ShareCreate(argc, argv);
    if (strcmp(argv[2], "share-set") == 0)
        return ShareSet(argc, argv);
    if (strcmp(argv[2], "share-lock") == 0 || strcmp(argv[2], "share-unlock") == 0)
        return ShareLockUnlock(argc, argv, strcmp(argv[2], "share-lock") == 0);
    if (strcmp(argv[2], "share-delete") == 0)
        return ShareDelete(argc, argv);
    if (strcmp(argv[2], "guest-net") == 0)
        return argc != 3 ? 2 : UpdateGuestNetConf() == 0 ? 0 : 1;
    if (strcmp(argv[2], "zone") == 0)
        return Zone(argc, argv);
    if (strcmp(argv[2], "ea-upgrade") == 0)
        return EaUpgrade(argc, argv);
    if (strcmp(argv[2], "ea-copy") == 0)
        return EaCopy(argc, argv);
    if (strcmp(argv[2], "task") == 0)
        return Task(argc, argv);
    if (strcmp(argv[2], "task-edit") == 0)
        return TaskEdit(argc, argv);
    if (strcmp(argv[2], "task-remove") == 0)
        return TaskRemove(argc, argv);
    if (strcmp(argv[2], "walk-write") == 0)
        return WalkWrite(argc, argv);
    if (strcmp(argv[2], "user-rebuild") == 0)
        return argc != 3 ? 2 : VELMUserDBRebuild() == 0 ? 0 : 1;
    if (strcmp(argv[2], "user-get") == 0) {
        PVELMUSER pUser = nullptr;
        const int rc = argc != 4 ? 2 : VELMUserGet(argv[3], &pUser) == 0 ? 0 : 1;
        VELMUserFree(pUser);
        return rc;
    }
    if (strcmp(argv[2], "group-rebuild") == 0)
        return argc != 3 ? 2 : VELMGroupDBRebuild() == 0 ? 0 : 1;
    if (strcmp(argv[2], "recycle-upgrade") == 0)
        return argc != 3 ? 2 : VELMShareRecycleBinConfUpgrade() == 0 ? 0 : 1;
    return 2;
}
