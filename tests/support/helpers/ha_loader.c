/* The high-availability library the loader's tests load: each call notes itself, with the
 * caller's nice value and I/O priority, in $FAKE_HA_LOG. PARTIAL leaves out the role and the
 * partition size.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static void note(const char *what)
{
    /* Without FAKE_HA_LOG nothing is recorded and the calls still answer. The file is opened and
       closed for each note, so a line is written out before the function returns. */
    const char *f = getenv("FAKE_HA_LOG");
    FILE *fp = f ? fopen(f, "a") : NULL;
    if (!fp)
        return;
    /* The C library has no wrapper for ioprio_get, hence the raw system call; its first argument,
       1, selects a single process. */
    fprintf(fp, "%s nice=%d ioprio=%ld\n", what, getpriority(PRIO_PROCESS, 0),
            syscall(SYS_ioprio_get, 1, getpid()));
    fclose(fp);
}
int HAEnvPathInit(void)
{
    const char *r = getenv("FAKE_HA_INIT");
    /* Noted before the answer, so an init told to fail through FAKE_HA_INIT still appears in the
       log. */
    note("init");
    return r ? atoi(r) : 0;
}
int HAGetHeartbeatIF(char *buf, int cb) { note("heartbeat"); snprintf(buf, cb, "eth1"); return 0; }
int HALogMessageSend(int level, int type, const char *user, const char *text)
{
    char t[512];
    snprintf(t, sizeof(t), "send %d %d %s %s", level, type, user, text);
    note(t);
    return 1;
}
int HALogMessageWrite(int level, int type, const char *user, const char *text)
{
    char t[512];
    snprintf(t, sizeof(t), "write %d %d %s %s", level, type, user, text);
    note(t);
    return 2;
}
int VELMDrbdNameGet(const char *space, char *buf, int cb) { snprintf(buf, cb, "drbd-%s", space); return 0; }
int VELMHASpaceCreate(const char *space, const char *dev)
{
    char t[512];
    snprintf(t, sizeof(t), "create %s %s", space, dev);
    note(t);
    return 0;
}
/* The note is the bare space name, without a verb in front. */
int VELMHASpaceDelete(const char *space) { note(space); return 0; }
int VELMHASpaceExpandResize(const char *space, const char *dev) { (void)space; (void)dev; return 5; }
#ifndef PARTIAL
int HANodeRoleGet(void) { note("role"); return 3; }
unsigned long long VELMHAGetPartitionSize(const char *disk, int sel)
{
    (void)disk;
    /* The result needs more than 32 bits: sel 2 gives 4294967298, which a caller keeping only 32
       bits would see as 2. */
    return 0x100000000ULL + (unsigned)sel;
}
#endif
