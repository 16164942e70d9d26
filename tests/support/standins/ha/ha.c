/* A stand-in of the high-availability library for the event-log and storage tests: the
 * node role comes from FAKE_HA_ROLE, every log call is appended to the file FAKE_HA_LOG,
 * FAKE_HA_FAIL ("send", "write") makes that call fail, and FAKE_HA_PARTITION_SIZE
 * ("DISK/SELECTOR=SECTORS,...", DISK as the caller names it) gives the partition sizes the
 * service keeps (0 for any other disk or selector, and when it is unset). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int note(const char *what, int level, int type, const char *user, const char *text)
{
    const char *log = getenv("FAKE_HA_LOG");
    FILE *fp = log ? fopen(log, "a") : NULL;
    if (fp) {
        fprintf(fp, "%s %d %d %s %s\n", what, level, type, user, text);
        fclose(fp);
    }
    const char *fail = getenv("FAKE_HA_FAIL");
    return fail && strcmp(fail, what) == 0 ? -1 : 0;
}

int HAEnvPathInit(void)
{
    return 0;
}

int HANodeRoleGet(void)
{
    const char *role = getenv("FAKE_HA_ROLE");
    return role ? atoi(role) : 0;
}

int HALogMessageSend(int level, int type, const char *user, const char *text)
{
    return note("send", level, type, user, text);
}

int HALogMessageWrite(int level, int type, const char *user, const char *text)
{
    return note("write", level, type, user, text);
}

unsigned long long VELMHAGetPartitionSize(const char *disk, int selector)
{
    const char *sizes = getenv("FAKE_HA_PARTITION_SIZE");
    if (!sizes || !disk)
        return 0;
    char key[128];
    snprintf(key, sizeof(key), "%s/%d=", disk, selector);
    size_t len = strlen(key);
    for (const char *p = sizes; *p;) {
        if (strncmp(p, key, len) == 0)
            return strtoull(p + len, NULL, 10);
        const char *comma = strchr(p, ',');
        if (!comma)
            break;
        p = comma + 1;
    }
    return 0;
}
