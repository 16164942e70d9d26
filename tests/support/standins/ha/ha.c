/* A stand-in of the high-availability library for the tests.
 *
 * Event log: the node role comes from FAKE_HA_ROLE, every log call is appended to the file
 * FAKE_HA_LOG, and FAKE_HA_FAIL ("send", "write") makes that call fail.
 *
 * Replicated devices: the file FAKE_HA_STATE holds one line per space the library keeps a
 * device for ("<space> <device under it> <replicated device>"); each call is appended to
 * FAKE_HA_LOG ("create <space> <device>", "name <space>", "delete <space>", "resize <space>
 * <device>"), and FAKE_HA_FAIL naming the call ("create", "name", "delete", "resize") makes
 * it fail (delete then answers 1, any other call -1). A space not kept fails every call
 * but create; creating a kept space again fails too.
 *
 * Partition sizes: FAKE_HA_PARTITION_SIZE ("DISK/SELECTOR=SECTORS,...", DISK as the caller
 * names it) gives the sizes the service keeps (0 for any other disk or selector, and when it
 * is unset). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HA_MAX_SPACES 16
#define HA_FIELD 256

typedef struct {
    char space[HA_FIELD];
    char device[HA_FIELD];
    char drbd[HA_FIELD];
} HA_ENTRY;

static void journal(const char *fmt, const char *a, const char *b)
{
    const char *log = getenv("FAKE_HA_LOG");
    FILE *fp = log ? fopen(log, "a") : NULL;
    if (fp) {
        fprintf(fp, fmt, a ? a : "(null)", b ? b : "(null)");
        fclose(fp);
    }
}

static int failing(const char *what)
{
    const char *fail = getenv("FAKE_HA_FAIL");
    return fail && strcmp(fail, what) == 0;
}

static int note(const char *what, int level, int type, const char *user, const char *text)
{
    const char *log = getenv("FAKE_HA_LOG");
    FILE *fp = log ? fopen(log, "a") : NULL;
    if (fp) {
        fprintf(fp, "%s %d %d %s %s\n", what, level, type, user, text);
        fclose(fp);
    }
    return failing(what) ? -1 : 0;
}

static int load(HA_ENTRY *entries)
{
    const char *path = getenv("FAKE_HA_STATE");
    FILE *fp = path ? fopen(path, "r") : NULL;
    int n = 0;
    if (!fp)
        return 0;
    while (n < HA_MAX_SPACES && fscanf(fp, "%255s %255s %255s", entries[n].space, entries[n].device,
                                       entries[n].drbd) == 3)
        n++;
    fclose(fp);
    return n;
}

static int save(const HA_ENTRY *entries, int n)
{
    const char *path = getenv("FAKE_HA_STATE");
    FILE *fp = path ? fopen(path, "w") : NULL;
    int i;
    if (!fp)
        return -1;
    for (i = 0; i < n; i++)
        fprintf(fp, "%s %s %s\n", entries[i].space, entries[i].device, entries[i].drbd);
    return fclose(fp) == 0 ? 0 : -1;
}

static int find(const HA_ENTRY *entries, int n, const char *space)
{
    int i;
    for (i = 0; space && i < n; i++)
        if (strcmp(entries[i].space, space) == 0)
            return i;
    return -1;
}

/* The lowest replicated device number no kept space uses. */
static int free_minor(const HA_ENTRY *entries, int n)
{
    int minor, i;
    for (minor = 0;; minor++) {
        char name[HA_FIELD];
        snprintf(name, sizeof(name), "/dev/drbd%d", minor);
        for (i = 0; i < n && strcmp(entries[i].drbd, name) != 0; i++)
            ;
        if (i == n)
            return minor;
    }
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

int VELMHASpaceCreate(const char *space, const char *device)
{
    HA_ENTRY entries[HA_MAX_SPACES];
    int n = load(entries);
    journal("create %s %s\n", space, device);
    if (failing("create") || !space || !device || find(entries, n, space) >= 0 || n == HA_MAX_SPACES ||
        strlen(space) >= HA_FIELD || strlen(device) >= HA_FIELD)
        return -1;
    snprintf(entries[n].space, HA_FIELD, "%s", space);
    snprintf(entries[n].device, HA_FIELD, "%s", device);
    snprintf(entries[n].drbd, HA_FIELD, "/dev/drbd%d", free_minor(entries, n));
    return save(entries, n + 1);
}

int VELMDrbdNameGet(const char *space, char *buf, int size)
{
    HA_ENTRY entries[HA_MAX_SPACES];
    int n = load(entries);
    int i = find(entries, n, space);
    journal("name %s%s\n", space, "");
    if (failing("name") || i < 0 || !buf || size <= 0 || (int)strlen(entries[i].drbd) >= size)
        return -1;
    snprintf(buf, (size_t)size, "%s", entries[i].drbd);
    return 0;
}

int VELMHASpaceDelete(const char *space)
{
    HA_ENTRY entries[HA_MAX_SPACES];
    int n = load(entries);
    int i = find(entries, n, space);
    journal("delete %s%s\n", space, "");
    if (failing("delete"))
        return 1;
    if (i < 0)
        return -1;
    memmove(&entries[i], &entries[i + 1], sizeof(HA_ENTRY) * (size_t)(n - i - 1));
    return save(entries, n - 1);
}

int VELMHASpaceExpandResize(const char *space, const char *device)
{
    HA_ENTRY entries[HA_MAX_SPACES];
    int n = load(entries);
    int i = find(entries, n, space);
    journal("resize %s %s\n", space, device);
    if (failing("resize") || i < 0 || !device || strlen(device) >= HA_FIELD)
        return -1;
    snprintf(entries[i].device, HA_FIELD, "%s", device);
    return save(entries, n);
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
