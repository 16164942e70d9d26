/* A stand-in of the flash-cache library for the storage tests, kept in files under the
 * system root named by VELM_ROOT (unset: "/"):
 *   /.fcache/state    the library's state, one record a line, fields split by tabs:
 *                       conf  ssdSpaceUUID cacheDevice raidUUID backingDevice reference
 *                             mode param1 param2 param3 name diskList healthy
 *                       cache device ssdDevice backingDevice sizeKiB mode fast_remove
 *                       ssd   ssdDevice backingDevice sizeKiB   (a cache kept on its SSD)
 *                       meta_per_block N   (memory bytes one cache block needs, default 16)
 *                     a text field is "=" and the text, or empty for a null pointer;
 *   /.fcache/journal  one line per call: the symbol and its arguments, split by tabs
 *                     (records in braces with every word, null texts as "(null)");
 *   /.fcache/fail     symbols that fail, one a line, optionally followed by the result to
 *                     give (default -1); a failing call is journalled and changes nothing.
 * Configurations are keyed by RAID UUID (by reference when that is null). Creating a cache
 * of mode 1 keeps it on its SSD, so that it can be loaded again after an unload until the
 * SSD is destroyed. Building with LACK_<symbol> defined leaves that entry point out. */
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velm/fcache.h"

#define MAX_RECORDS 64
/* A conf record is the longest kind with 13 fields, its kind included; a new field must keep the
   count within this limit, as the Put helpers do not check it. */
#define MAX_FIELDS 14
#define FIELD_SIZE 512

typedef struct {
    int nField;
    char field[MAX_FIELDS][FIELD_SIZE];
} Record;

/* The whole state file in memory, about 448 KiB (64 records of 14 fields of 512 bytes), which is
   why StateRead takes it from the heap. */
typedef struct {
    int n;
    Record rec[MAX_RECORDS];
} State;

static void RootedPath(const char *szAbs, char *szOut, size_t cb)
{
    const char *root = getenv("VELM_ROOT");
    /* A root of "/" is treated as none, so that the path does not begin with two slashes. */
    if (!root || strcmp(root, "/") == 0)
        root = "";
    snprintf(szOut, cb, "%s%s", root, szAbs);
}

static const char *Str(const char *sz)
{
    return sz ? sz : "(null)";
}

/* Appends one line and closes the file again, so the line is on record even when the call then
   fails or the process ends. When the file cannot be opened the line is dropped and the caller
   goes on. */
static void Journal(const char *szFormat, ...)
{
    char path[4096];
    RootedPath("/.fcache/journal", path, sizeof(path));
    FILE *fp = fopen(path, "a");
    if (!fp)
        return;
    va_list ap;
    va_start(ap, szFormat);
    vfprintf(fp, szFormat, ap);
    va_end(ap);
    fputc('\n', fp);
    fclose(fp);
}

/* 1 with *pResult when the symbol is to fail. */
static int Fails(const char *szSymbol, int *pResult)
{
    char path[4096], line[256];
    RootedPath("/.fcache/fail", path, sizeof(path));
    FILE *fp = fopen(path, "r");
    if (!fp)
        return 0;
    int hit = 0;
    size_t n = strlen(szSymbol);
    while (!hit && fgets(line, sizeof(line), fp)) {
        /* The character after the name must end it, so a line for a longer symbol that starts with
           the same letters does not match. The first matching line decides: "VELMFlashCacheLoad
           -5" gives -5, and a bare name gives -1. */
        if (strncmp(line, szSymbol, n) != 0 || (line[n] != '\n' && line[n] != ' ' && line[n] != '\0'))
            continue;
        hit = 1;
        *pResult = line[n] == ' ' ? atoi(line + n + 1) : -1;
    }
    fclose(fp);
    return hit;
}

/* Copies a field read from the state file; longer ones are cut at the field's size. */
static void FieldSet(char *szField, const char *sz)
{
    size_t n = strnlen(sz, FIELD_SIZE - 1);
    memcpy(szField, sz, n);
    szField[n] = '\0';
}

/* Loads the state into a block that the caller frees, normally through End. A state file that
   cannot be opened counts as an empty state; null means that memory ran out. */
static State *StateRead(void)
{
    State *s = calloc(1, sizeof(State));
    char path[4096], line[MAX_FIELDS * FIELD_SIZE];
    if (!s)
        return NULL;
    RootedPath("/.fcache/state", path, sizeof(path));
    FILE *fp = fopen(path, "r");
    if (!fp)
        return s;
    while (s->n < MAX_RECORDS && fgets(line, sizeof(line), fp)) {
        line[strcspn(line, "\n")] = '\0';
        if (!line[0])
            continue;
        Record *r = &s->rec[s->n++];
        char *p = line;
        /* Splits by hand because strtok would merge neighbouring tabs and lose the empty fields
           that stand for null: "conf", tab, tab, "=x" must give three fields with the middle one
           empty. */
        for (;;) {
            char *tab = strchr(p, '\t');
            if (tab)
                *tab = '\0';
            if (r->nField < MAX_FIELDS)
                FieldSet(r->field[r->nField++], p);
            if (!tab)
                break;
            p = tab + 1;
        }
    }
    fclose(fp);
    return s;
}

/* Writes a new file beside the old one and renames it over, so a reader finds either the old state
   or the new one, not a half-written file. */
static int StateWrite(const State *s)
{
    char path[4096], tmp[4200];
    RootedPath("/.fcache/state", path, sizeof(path));
    snprintf(tmp, sizeof(tmp), "%s.new", path);
    FILE *fp = fopen(tmp, "w");
    if (!fp)
        return -1;
    for (int i = 0; i < s->n; ++i) {
        for (int f = 0; f < s->rec[i].nField; ++f)
            fprintf(fp, "%s%s", f ? "\t" : "", s->rec[i].field[f]);
        fputc('\n', fp);
    }
    /* Buffered data may reach the disk as late as fclose, so its result is checked before the
       rename; on failure the old state stays in place. */
    if (fclose(fp) != 0)
        return -1;
    return rename(tmp, path);
}

/* A field beyond the record's end reads as empty, so a short record gives null texts and zero
   numbers instead of stale bytes. */
static const char *Field(const Record *r, int f)
{
    return f < r->nField ? r->field[f] : "";
}

static int Is(const Record *r, const char *szKind)
{
    return strcmp(Field(r, 0), szKind) == 0;
}

/* A text field: null for an empty field, else the text after "=". */
static const char *Text(const Record *r, int f)
{
    const char *v = Field(r, f);
    return v[0] == '=' ? v + 1 : NULL;
}

/* Null matches nothing, not even a null field, so a lookup with a null device or key finds no
   record. */
static int TextIs(const Record *r, int f, const char *sz)
{
    const char *v = Text(r, f);
    return v && sz && strcmp(v, sz) == 0;
}

/* A text that a field can hold. */
static int Storable(const char *sz)
{
    /* The 2 covers the "=" and the terminator, which lets texts of up to 509 characters through.
       Tabs and newlines are refused because they separate fields and records in the file. */
    return !sz || (strlen(sz) + 2 < FIELD_SIZE && !strpbrk(sz, "\t\n"));
}

/* Appends a text field: null becomes an empty field and "" becomes "=", so the two stay distinct
   when read back. Callers check Storable first, since a longer text would be cut here. */
static void TextPut(Record *r, const char *sz)
{
    if (sz)
        snprintf(r->field[r->nField++], FIELD_SIZE, "=%s", sz);
    else
        r->field[r->nField++][0] = '\0';
}

static void NumPut(Record *r, long long n)
{
    snprintf(r->field[r->nField++], FIELD_SIZE, "%lld", n);
}

/* Returns a zeroed record inside the state's own array, or null when all 64 are taken. A later
   Drop may shift the records, so the pointer should not be kept across one. */
static Record *Append(State *s)
{
    if (s->n >= MAX_RECORDS)
        return NULL;
    Record *r = &s->rec[s->n++];
    memset(r, 0, sizeof(*r));
    return r;
}

/* Closes the gap by moving the later records down one place, which makes indexes found earlier
   beyond i stale. */
static void Drop(State *s, int i)
{
    memmove(&s->rec[i], &s->rec[i + 1], sizeof(Record) * (size_t)(s->n - i - 1));
    --s->n;
}

/* Returns the index of the first record of that kind whose text field f equals sz, or -1. Callers
   must test for -1 before they use it as an index. */
static int Find(const State *s, const char *szKind, int f, const char *sz)
{
    for (int i = 0; i < s->n; ++i)
        if (Is(&s->rec[i], szKind) && TextIs(&s->rec[i], f, sz))
            return i;
    return -1;
}

/* A build without the statistics free function can give its records back to nobody: the
 * leak checker is told so, as the appliance's callers only log that lack. */
extern void __lsan_ignore_object(const void *p) __attribute__((weak));

/* Passes p through; in a build without the free function it also marks the block as an accepted
   leak. The weak symbol is null when no leak checker is linked, hence the test before the call. */
static void *Kept(void *p)
{
#ifdef LACK_VELMFlashCacheStatFree
    if (p && __lsan_ignore_object)
        __lsan_ignore_object(p);
#endif
    return p;
}

static char *Dup(const char *sz)
{
    return sz ? strdup(sz) : NULL;
}

/* Accepts a query only when its reserved words are zero and each key that its kind does not use is
   null. */
static int QueryClean(const FCACHE_QUERY *q, int usesKey3, int usesKey4)
{
    return q->reserved[0] == 0 && q->reserved[1] == 0 && (usesKey3 || !q->szKey3) && (usesKey4 || !q->szKey4);
}

/* The format and the argument list must stay in step, field for field. QUERY_ARGS evaluates q five
   times, so pass it a plain variable. */
#define QUERY_FMT "{%d,%ld,%ld,%s,%s}"
#define QUERY_ARGS(q) (q)->kind, (q)->reserved[0], (q)->reserved[1], Str((q)->szKey3), Str((q)->szKey4)

/* The device a new cache over backing gets: "/dev/mapper/cachedev_" and the backing
 * device's last component. */
static int CacheName(const char *szBacking, char *szOut, int cbOut)
{
    /* "/dev/vg1/volume_1" gives "/dev/mapper/cachedev_volume_1"; a name without a slash is used
       whole. */
    const char *base = strrchr(szBacking, '/');
    base = base ? base + 1 : szBacking;
    int n = snprintf(szOut, (size_t)(cbOut > 0 ? cbOut : 0), "/dev/mapper/cachedev_%s", base);
    /* snprintf returns the length it needed, so n >= cbOut means that the name was cut. */
    return n < 0 || n >= cbOut ? -1 : 0;
}

/* Adds a loaded cache: 0, or -1 when the SSD or the backing device is in use already or
 * the name does not fit. */
static int CacheAdd(State *s, const char *szSsd, const char *szBacking, uint64_t ullSize, int mode, char *szOut,
                    int cbOut)
{
    char dev[FIELD_SIZE];
    /* Everything is checked before a record is appended. The last lookup matters when backing
       paths differ but end alike: "/dev/a/lv" and "/dev/b/lv" give one cache name, and the second
       is refused. A zero or negative cbOut fails the length test. */
    if (!szSsd || !szBacking || !szOut || !Storable(szSsd) || !Storable(szBacking) ||
        CacheName(szBacking, dev, sizeof(dev)) != 0 || (int)strlen(dev) >= cbOut || Find(s, "cache", 2, szSsd) >= 0 ||
        Find(s, "cache", 3, szBacking) >= 0 || Find(s, "cache", 1, dev) >= 0)
        return -1;
    Record *r = Append(s);
    if (!r)
        return -1;
    snprintf(r->field[r->nField++], FIELD_SIZE, "cache");
    TextPut(r, dev);
    TextPut(r, szSsd);
    TextPut(r, szBacking);
    NumPut(r, (long long)ullSize);
    NumPut(r, mode);
    /* The fast_remove value, 1 until VELMFlashCacheDoSysctls changes it. */
    NumPut(r, 1);
    snprintf(szOut, (size_t)cbOut, "%s", dev);
    return 0;
}

/* Runs one state change: journal, requested failure, read, change, write. */
#define BEGIN(sym, fmt, ...)                      \
    int result_ = 0;                              \
    Journal(sym fmt, ##__VA_ARGS__);              \
    if (Fails(sym, &result_))                     \
        return result_;                           \
    State *s = StateRead();                       \
    if (!s)                                       \
        return -1;

/* Finishes what BEGIN started: saves the state if it changed, frees it and returns rc. Each return
   after BEGIN has to go through here or the state leaks. A negative rc skips the write, which
   discards changes made in memory; a failed write turns success into -1. */
static int End(State *s, int rc, int changed)
{
    if (rc >= 0 && changed && StateWrite(s) != 0)
        rc = -1;
    free(s);
    return rc;
}

#ifndef LACK_VELMFlashCacheCreate
/* Adds a cache over a backing device and puts its device name in szOut. An SSD that still keeps a
   cache is refused even when that cache is unloaded: it has to be loaded again, or destroyed
   first. */
int VELMFlashCacheCreate(FCACHE_CREATE_PARAM *p, char *szOut, int cbOut)
{
    /* Handled before BEGIN, whose journal line reads the fields of p. */
    if (!p) {
        Journal("VELMFlashCacheCreate\t(null)\t%d", cbOut);
        return -1;
    }
    BEGIN("VELMFlashCacheCreate", "\t{%s,%s,%ld,%ld,%" PRIu64 ",%d,%d,%d,%d}\t%d", Str(p->szCacheDevice),
          Str(p->szBackingDevice), p->reserved[0], p->reserved[1], p->ullSizeKiB, p->mode, p->param1, p->param2,
          p->param3, cbOut)
    int rc = p->ullSizeKiB == 0 || Find(s, "ssd", 1, p->szCacheDevice) >= 0
                 ? -1
                 : CacheAdd(s, p->szCacheDevice, p->szBackingDevice, p->ullSizeKiB, p->mode, szOut, cbOut);
    if (rc == 0 && p->mode == FCACHE_MODE_LOAD) {
        Record *r = Append(s);
        /* With no room for the ssd record, the cache record added above is not saved either,
           because End skips the write for -1. */
        if (!r)
            rc = -1;
        else {
            snprintf(r->field[r->nField++], FIELD_SIZE, "ssd");
            TextPut(r, p->szCacheDevice);
            TextPut(r, p->szBackingDevice);
            NumPut(r, (long long)p->ullSizeKiB);
        }
    }
    return End(s, rc, 1);
}
#endif

#ifndef LACK_VELMFlashCacheLoad
/* Brings back a cache kept on its SSD, provided that the backing device is the one it was created
   with. The size comes from the ssd record, which stays in place, so unloading and loading can be
   repeated. */
int VELMFlashCacheLoad(char *szCacheDevice, char *szBackingDevice, char *szOut, int cbOut)
{
    BEGIN("VELMFlashCacheLoad", "\t%s\t%s\t%d", Str(szCacheDevice), Str(szBackingDevice), cbOut)
    int at = Find(s, "ssd", 1, szCacheDevice);
    int rc = at < 0 || !TextIs(&s->rec[at], 2, szBackingDevice)
                 ? -1
                 : CacheAdd(s, szCacheDevice, szBackingDevice, strtoull(Field(&s->rec[at], 3), NULL, 10),
                            FCACHE_MODE_LOAD, szOut, cbOut);
    return End(s, rc, 1);
}
#endif

#ifndef LACK_VELMFlashCacheUnload
/* Takes the cache's device path, not the SSD's, and drops just the cache record. An ssd record
   stays behind for VELMFlashCacheLoad; a cache created in another mode has none and is gone. */
int VELMFlashCacheUnload(char *szCacheDevicePath)
{
    BEGIN("VELMFlashCacheUnload", "\t%s", Str(szCacheDevicePath))
    int at = Find(s, "cache", 1, szCacheDevicePath);
    if (at >= 0)
        Drop(s, at);
    return End(s, at >= 0 ? 0 : -1, 1);
}
#endif

#ifndef LACK_VELMFlashCacheDestroy
int VELMFlashCacheDestroy(char *szSsdDevice)
{
    BEGIN("VELMFlashCacheDestroy", "\t%s", Str(szSsdDevice))
    int at = Find(s, "ssd", 1, szSsdDevice);
    /* A cache that is still loaded from this SSD blocks the destroy, so the order is unload, then
       destroy. */
    int rc = at < 0 || Find(s, "cache", 2, szSsdDevice) >= 0 ? -1 : 0;
    if (rc == 0)
        Drop(s, at);
    return End(s, rc, 1);
}
#endif

#ifndef LACK_VELMFlashCacheDoSysctls
int VELMFlashCacheDoSysctls(int code, int value, char *szSsdDevice, char *szBackingDevice)
{
    BEGIN("VELMFlashCacheDoSysctls", "\t%d\t%d\t%s\t%s", code, value, Str(szSsdDevice), Str(szBackingDevice))
    int rc = -1;
    /* The code is tested in the loop condition, so any other code changes nothing and leaves rc at
       -1, as does a pair of devices with no loaded cache. */
    for (int i = 0; code == FCACHE_SYSCTL_FAST_REMOVE && i < s->n; ++i) {
        Record *r = &s->rec[i];
        if (Is(r, "cache") && TextIs(r, 2, szSsdDevice) && TextIs(r, 3, szBackingDevice)) {
            snprintf(r->field[6], FIELD_SIZE, "%d", value);
            rc = 0;
        }
    }
    return End(s, rc, 1);
}
#endif

#ifndef LACK_VELMFlashCacheStatGet
/* Lists the loaded caches whose cache device or backing device equals szKey3 and returns how many
   there are; no match gives 0 and a null list. The caller owns the list and hands it to
   VELMFlashCacheStatFree. */
int VELMFlashCacheStatGet(FCACHE_QUERY *q, FCACHE_STAT **ppOut)
{
    if (!q || !ppOut) {
        Journal("VELMFlashCacheStatGet\t%s", q ? "{...}\t(null)" : "(null)");
        return -1;
    }
    BEGIN("VELMFlashCacheStatGet", "\t" QUERY_FMT, QUERY_ARGS(q))
    *ppOut = NULL;
    if (q->kind != FCACHE_QUERY_DEVICE || !q->szKey3 || !QueryClean(q, 1, 0))
        return End(s, -1, 0);
    int found = 0;
    /* Points at the link to fill next, which keeps the list in the order of the state file without
       a special case for the first entry. */
    FCACHE_STAT **tail = ppOut;
    for (int i = 0; i < s->n; ++i) {
        const Record *r = &s->rec[i];
        if (!Is(r, "cache") || (!TextIs(r, 1, q->szKey3) && !TextIs(r, 3, q->szKey3)))
            continue;
        FCACHE_STAT *st = Kept(calloc(1, sizeof(*st)));
        if (!st)
            return End(s, -1, 0);
        st->szSsdDevice = Kept(Dup(Text(r, 2)));
        st->szCacheDevice = Kept(Dup(Text(r, 1)));
        st->szBackingDevice = Kept(Dup(Text(r, 3)));
        st->ullSizeKiB = strtoull(Field(r, 4), NULL, 10);
        st->mode = atoi(Field(r, 5));
        *tail = st;
        tail = &st->pNext;
        ++found;
    }
    return End(s, found, 0);
}
#endif

#ifndef LACK_VELMFlashCacheStatFree
/* Advances the caller's own pointer while freeing, so it ends up null and a second call finds
   nothing to free. */
void VELMFlashCacheStatFree(FCACHE_STAT **ppList)
{
    Journal("VELMFlashCacheStatFree");
    if (!ppList)
        return;
    while (*ppList) {
        FCACHE_STAT *st = *ppList;
        *ppList = st->pNext;
        free(st->szSsdDevice);
        free(st->szCacheDevice);
        free(st->szBackingDevice);
        free(st);
    }
}
#endif

/* Builds a configuration from a conf record, with its own copy of each text. The field numbers
   follow the order in which VELMFlashCacheConfigSet puts them, so the two have to change together. */
static FCACHE_CONF *ConfOf(const Record *r)
{
    FCACHE_CONF *c = calloc(1, sizeof(*c));
    if (!c)
        return NULL;
    c->szSsdSpaceUUID = Dup(Text(r, 1));
    c->szCacheDevice = Dup(Text(r, 2));
    c->szRaidUUID = Dup(Text(r, 3));
    c->szBackingDevice = Dup(Text(r, 4));
    c->szReference = Dup(Text(r, 5));
    c->mode = atoi(Field(r, 6));
    c->param1 = atoi(Field(r, 7));
    c->param2 = atoi(Field(r, 8));
    c->param3 = atoi(Field(r, 9));
    c->szName = Dup(Text(r, 10));
    c->szDiskList = Dup(Text(r, 11));
    c->healthy = atoi(Field(r, 12));
    return c;
}

/* Kept apart from VELMFlashCacheConfigFree so that cleaning up after a failed read adds no journal
   line, and so that it exists in builds that leave that entry point out. */
static void ConfListFree(FCACHE_CONF *pList)
{
    while (pList) {
        FCACHE_CONF *c = pList;
        pList = c->pNext;
        free(c->szSsdSpaceUUID);
        free(c->szCacheDevice);
        free(c->szRaidUUID);
        free(c->szBackingDevice);
        free(c->szReference);
        free(c->szName);
        free(c->szDiskList);
        free(c);
    }
}

#ifndef LACK_VELMFlashCacheConfigFree
void VELMFlashCacheConfigFree(FCACHE_CONF *pList)
{
    Journal("VELMFlashCacheConfigFree");
    ConfListFree(pList);
}
#endif

#ifndef LACK_VELMFlashCacheConfigGet
/* Returns 0 with the configurations in file order, and also 0 with a null list when there are
   none. */
int VELMFlashCacheConfigGet(void *pReserved, FCACHE_CONF **ppOut)
{
    BEGIN("VELMFlashCacheConfigGet", "\t%s", pReserved ? "(set)" : "(null)")
    if (!ppOut || pReserved)
        return End(s, -1, 0);
    *ppOut = NULL;
    FCACHE_CONF **tail = ppOut;
    for (int i = 0; i < s->n; ++i) {
        if (!Is(&s->rec[i], "conf"))
            continue;
        /* Frees the entries built so far, so a failed call hands over no partial list. */
        if (!(*tail = ConfOf(&s->rec[i]))) {
            ConfListFree(*ppOut);
            *ppOut = NULL;
            return End(s, -1, 0);
        }
        tail = &(*tail)->pNext;
    }
    return End(s, 0, 0);
}
#endif

#ifndef LACK_VELMFlashCacheConfigSet
/* Stores a configuration, replacing the record with the same key or appending a new one. */
int VELMFlashCacheConfigSet(FCACHE_CONF *c)
{
    if (!c) {
        Journal("VELMFlashCacheConfigSet\t(null)");
        return -1;
    }
    BEGIN("VELMFlashCacheConfigSet", "\t{%s,%s,%s,%s,%s,%d,%d,%d,%d,%s,%s,%ld,%ld,%d}", Str(c->szSsdSpaceUUID),
          Str(c->szCacheDevice), Str(c->szRaidUUID), Str(c->szBackingDevice), Str(c->szReference), c->mode,
          c->param1, c->param2, c->param3, Str(c->szName), Str(c->szDiskList), c->reserved[0], c->reserved[1],
          c->healthy)
    const char *texts[] = {c->szSsdSpaceUUID, c->szCacheDevice, c->szRaidUUID, c->szBackingDevice,
                           c->szReference, c->szName, c->szDiskList};
    /* Checked before anything is built, since a tab, a newline or an overlong text would damage
       the record in the file. */
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i)
        if (!Storable(texts[i]))
            return End(s, -1, 0);
    if (!c->szRaidUUID && !c->szReference)
        return End(s, -1, 0);
    /* The reference serves as key only when the RAID UUID is null; it then matches the first conf
       record with that reference, even one that has a RAID UUID. */
    int at = c->szRaidUUID ? Find(s, "conf", 3, c->szRaidUUID) : Find(s, "conf", 5, c->szReference);
    /* Built apart and copied whole, so nothing of a replaced record survives, and appended and
       replaced records are filled the same way. */
    Record fresh;
    memset(&fresh, 0, sizeof(fresh));
    snprintf(fresh.field[fresh.nField++], FIELD_SIZE, "conf");
    TextPut(&fresh, c->szSsdSpaceUUID);
    TextPut(&fresh, c->szCacheDevice);
    TextPut(&fresh, c->szRaidUUID);
    TextPut(&fresh, c->szBackingDevice);
    TextPut(&fresh, c->szReference);
    NumPut(&fresh, c->mode);
    NumPut(&fresh, c->param1);
    NumPut(&fresh, c->param2);
    NumPut(&fresh, c->param3);
    TextPut(&fresh, c->szName);
    TextPut(&fresh, c->szDiskList);
    NumPut(&fresh, c->healthy);
    Record *r = at >= 0 ? &s->rec[at] : Append(s);
    if (!r)
        return End(s, -1, 0);
    *r = fresh;
    return End(s, 0, 1);
}
#endif

#ifndef LACK_VELMFlashCacheConfigDelete
int VELMFlashCacheConfigDelete(FCACHE_QUERY *q)
{
    if (!q) {
        Journal("VELMFlashCacheConfigDelete\t(null)");
        return -1;
    }
    BEGIN("VELMFlashCacheConfigDelete", "\t" QUERY_FMT, QUERY_ARGS(q))
    int field = q->kind == FCACHE_QUERY_RAID_UUID ? 3 : q->kind == FCACHE_QUERY_REFERENCE ? 5 : -1;
    const char *key = field == 3 ? q->szKey3 : q->szKey4;
    if (field < 0 || !key || !QueryClean(q, field == 3, field == 5))
        return End(s, -1, 0);
    /* Searches afresh after each Drop because the indexes move. Finding no record at all is still
       a success. */
    for (int at; (at = Find(s, "conf", field, key)) >= 0;)
        Drop(s, at);
    return End(s, 0, 1);
}
#endif

#ifndef LACK_VELMFlashCacheConfSearch
/* Searches the list the caller passes in and not the state file, so it does without BEGIN. It
   returns 1 with *ppFound pointing into that list, not at a copy, or 0 with *ppFound left as it
   was. */
int VELMFlashCacheConfSearch(FCACHE_QUERY *q, FCACHE_CONF *pList, FCACHE_CONF **ppFound)
{
    if (!q) {
        Journal("VELMFlashCacheConfSearch\t(null)");
        return -1;
    }
    int result = 0;
    Journal("VELMFlashCacheConfSearch\t" QUERY_FMT, QUERY_ARGS(q));
    if (Fails("VELMFlashCacheConfSearch", &result))
        return result;
    if (q->kind != FCACHE_QUERY_REFERENCE || !q->szKey4 || !QueryClean(q, 0, 1) || !ppFound)
        return -1;
    for (FCACHE_CONF *c = pList; c; c = c->pNext)
        if (c->szReference && strcmp(c->szReference, q->szKey4) == 0) {
            *ppFound = c;
            return 1;
        }
    return 0;
}
#endif

#ifndef LACK_VELMFlashCacheCountByMemSize
int VELMFlashCacheCountByMemSize(uint64_t ullMemBytes, uint64_t ullBlock, int flags, uint64_t *pullOut)
{
    BEGIN("VELMFlashCacheCountByMemSize", "\t%" PRIu64 "\t%" PRIu64 "\t%d", ullMemBytes, ullBlock, flags)
    uint64_t perBlock = 16;
    /* The last such record wins when there are several. */
    for (int i = 0; i < s->n; ++i)
        if (Is(&s->rec[i], "meta_per_block"))
            perBlock = strtoull(Field(&s->rec[i], 1), NULL, 10);
    /* A zero perBlock would divide by zero below. */
    if (!pullOut || ullBlock == 0 || perBlock == 0)
        return End(s, -1, 0);
    *pullOut = ullMemBytes / perBlock * ullBlock;
    return End(s, 0, 0);
}
#endif

#ifndef LACK_VELMFlashCacheCacheSizeGet
/* Gives the total size in bytes of the loaded caches: two of 1024 KiB give 2097152. A cache that
   is merely kept on its SSD has no cache record and is not counted. */
int VELMFlashCacheCacheSizeGet(void *pReserved, uint64_t *pullOut)
{
    BEGIN("VELMFlashCacheCacheSizeGet", "\t%s", pReserved ? "(set)" : "(null)")
    if (!pullOut || pReserved)
        return End(s, -1, 0);
    uint64_t kib = 0;
    for (int i = 0; i < s->n; ++i)
        if (Is(&s->rec[i], "cache"))
            kib += strtoull(Field(&s->rec[i], 4), NULL, 10);
    *pullOut = kib * 1024;
    return End(s, 0, 0);
}
#endif
