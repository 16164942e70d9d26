/* Stand-in of the export-entry library for tests: reads an export table in the text
 * form the shares library writes (a line per folder: the path with "\ooo" escapes, then
 * "client(options)" entries), one entry per client. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/exportent.h"

static FILE *gFp;
static char gLine[16384];
/* The unread rest of gLine, from which getexportent takes the next client; null before the first
   line is read. */
static char *gCursor;
static char gPath[1025];
/* The one entry handed to callers. Each getexportent call that finds a client overwrites it,
   together with the buffers below that it may point to. */
static PLAT_EXPORTENT gEnt;
static int gSquashUids[64], gSquashGids[64];
static char gMount[1025], gUuid[256], gFsLoc[1025];

void setexportent(const char *szTable, const char *szMode)
{
    /* Closes a table left open, so a second setexportent without endexportent starts afresh and
       leaks no stream. */
    if (gFp)
        fclose(gFp);
    gFp = fopen(szTable, szMode);
    gCursor = NULL;
}

void endexportent(void)
{
    if (gFp)
        fclose(gFp);
    gFp = NULL;
    gCursor = NULL;
}

/* Copies n characters of src, turning octal escapes into bytes: "a\040b" becomes "a b". The output
   is cut at cb - 1 characters and terminated. */
static void Unescape(const char *src, size_t n, char *dst, size_t cb)
{
    size_t o = 0;
    for (size_t i = 0; i < n && o + 1 < cb; ++i) {
        if (src[i] == '\\' && i + 3 < n && isdigit((unsigned char)src[i + 1])) {
            dst[o++] = (char)strtol((char[4]){src[i + 1], src[i + 2], src[i + 3], 0}, NULL, 8);
            i += 3;
        } else {
            dst[o++] = src[i];
        }
    }
    dst[o] = '\0';
}

static int AllDigits(const char *s)
{
    /* An empty string is no number, so a bare "fsid=" is taken as a UUID text and not as id 0. */
    if (!*s)
        return 0;
    for (; *s; ++s)
        if (!isdigit((unsigned char)*s))
            return 0;
    return 1;
}

/* Maps a sec= name to its flavour; 0 stands for an unlisted name, which Options skips. */
static int Flavor(const char *name)
{
    if (!strcmp(name, "sys"))
        return PLAT_EXP_FLAVOR_SYS;
    if (!strcmp(name, "krb5"))
        return PLAT_EXP_FLAVOR_KRB5;
    if (!strcmp(name, "krb5i"))
        return PLAT_EXP_FLAVOR_KRB5I;
    if (!strcmp(name, "krb5p"))
        return PLAT_EXP_FLAVOR_KRB5P;
    return 0;
}

/* Sets the bit for the on word and clears it for the off word, so the later of two opposing
   options wins. A null off means that the option has no opposite. */
static void Flag(const char *opt, const char *on, const char *off, int bit)
{
    if (!strcmp(opt, on))
        gEnt.flags |= bit;
    else if (off && !strcmp(opt, off))
        gEnt.flags &= ~bit;
}

/* Applies a comma-separated option list to gEnt and modifies the text while splitting it. The
   caller must have put the defaults in gEnt already, because options that are absent leave their
   fields alone. */
static void Options(char *text)
{
    char *pieces[128];
    int n = 0;
    /* All pieces are collected before any is read: the id lists below run over several pieces, and
       the sec= branch restarts strtok, which would lose the place in this split. */
    for (char *p = strtok(text, ","); p && n < 128; p = strtok(NULL, ","))
        pieces[n++] = p;
    for (int i = 0; i < n; ++i) {
        char *o = pieces[i];
        Flag(o, "ro", "rw", PLAT_EXP_READONLY);
        Flag(o, "async", "sync", PLAT_EXP_ASYNC);
        Flag(o, "nohide", "hide", PLAT_EXP_NOHIDE);
        Flag(o, "crossmnt", NULL, PLAT_EXP_CROSSMOUNT);
        Flag(o, "insecure", "secure", PLAT_EXP_INSECURE_PORT);
        Flag(o, "root_squash", "no_root_squash", PLAT_EXP_ROOTSQUASH);
        Flag(o, "all_squash", "no_all_squash", PLAT_EXP_ALLSQUASH);
        Flag(o, "no_subtree_check", "subtree_check", PLAT_EXP_NOSUBTREECHECK);
        Flag(o, "insecure_locks", "secure_locks", PLAT_EXP_NOAUTHNLM);
        Flag(o, "noacl", NULL, PLAT_EXP_NOACL);
        if (!strncmp(o, "fsid=", 5) && AllDigits(o + 5)) {
            gEnt.flags |= PLAT_EXP_FSID;
            gEnt.fsid = (unsigned)strtoul(o + 5, NULL, 10);
        } else if (!strncmp(o, "fsid=", 5)) {
            snprintf(gUuid, sizeof(gUuid), "%s", o + 5);
            gEnt.szUuid = gUuid;
        } else if (!strcmp(o, "mountpoint") || !strncmp(o, "mountpoint=", 11)) {
            /* Index 10 is either the "=" or the terminator, so a bare "mountpoint" yields an empty
               path instead of a null one. */
            snprintf(gMount, sizeof(gMount), "%s", o[10] ? o + 11 : "");
            gEnt.szMountPoint = gMount;
        } else if (!strncmp(o, "refer=", 6) || !strncmp(o, "replicas=", 9)) {
            gEnt.fsLocMethod = !strncmp(o, "refer=", 6) ? PLAT_EXP_FSLOC_REFER : PLAT_EXP_FSLOC_REPLICA;
            snprintf(gFsLoc, sizeof(gFsLoc), "%s", strchr(o, '=') + 1);
            gEnt.szFsLocData = gFsLoc;
        } else if (!strncmp(o, "sec=", 4)) {
            int k = 0;
            for (char *f = strtok(o + 4, ":"); f && k < PLAT_EXP_SEC_MAX; f = strtok(NULL, ":"))
                if (Flavor(f))
                    gEnt.sec[k++].flavor = Flavor(f);
        } else if (!strncmp(o, "squash_uids=", 12) || !strncmp(o, "squash_gids=", 12)) {
            /* Index 7 is the letter after "squash_", which tells uids from gids. */
            int *ids = o[7] == 'u' ? gSquashUids : gSquashGids;
            int cnt = 0;
            ids[cnt++] = atoi(o + 12);
            /* "squash_uids=0,5,7" was split into "squash_uids=0", "5" and "7"; the bare numbers
               that follow belong to this list, and advancing i keeps the outer loop from seeing
               them again. */
            while (i + 1 < n && AllDigits(pieces[i + 1]) && cnt < 64)
                ids[cnt++] = atoi(pieces[++i]);
            if (ids == gSquashUids) {
                gEnt.pSquashUids = ids;
                gEnt.nSquashUids = cnt;
            } else {
                gEnt.pSquashGids = ids;
                gEnt.nSquashGids = cnt;
            }
        } else if (!strncmp(o, "anonuid=", 8)) {
            gEnt.anonUid = atoi(o + 8);
        } else if (!strncmp(o, "anongid=", 8)) {
            gEnt.anonGid = atoi(o + 8);
        }
    }
}

/* The next line's path; 0 at the end of the table. */
static int NextLine(void)
{
    while (gFp && fgets(gLine, sizeof(gLine), gFp)) {
        gLine[strcspn(gLine, "\r\n")] = '\0';
        char *p = gLine;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || *p == '#')
            continue;
        /* The path ends at the first blank; a blank inside it has to be written as an escape,
           which Unescape resolves afterwards. */
        size_t len = strcspn(p, " \t");
        Unescape(p, len, gPath, sizeof(gPath));
        gCursor = p + len;
        return 1;
    }
    return 0;
}

/* Returns one entry per client, repeating the line's path for each, and null at the end of the
   table. Both arguments are ignored. */
PLAT_EXPORTENT *getexportent(int fromKernel, int fromExports)
{
    (void)fromKernel;
    (void)fromExports;
    for (;;) {
        while (gCursor && (*gCursor == ' ' || *gCursor == '\t'))
            ++gCursor;
        if (!gCursor || !*gCursor) {
            if (!NextLine())
                return NULL;
            /* Goes round again to skip the blanks after the path. A line with a path but no client
               produces no entry, and the next line is read. */
            continue;
        }
        char *tokenEnd = gCursor + strcspn(gCursor, " \t");
        /* The search stops at the token's end, so in "a b(ro)" client a does not pick up the
           options of b. */
        char *open = memchr(gCursor, '(', (size_t)(tokenEnd - gCursor));
        memset(&gEnt, 0, sizeof(gEnt));
        snprintf(gEnt.szPath, sizeof(gEnt.szPath), "%s", gPath);
        /* Defaults for a client without options; for instance "rw" then clears the read-only bit. */
        gEnt.flags = PLAT_EXP_READONLY | PLAT_EXP_ROOTSQUASH | PLAT_EXP_NOSUBTREECHECK;
        gEnt.anonUid = gEnt.anonGid = 65534;
        size_t clientLen = (size_t)((open ? open : tokenEnd) - gCursor);
        snprintf(gEnt.szClient, sizeof(gEnt.szClient), "%.*s", (int)clientLen, gCursor);
        if (open) {
            char *close = strchr(open, ')');
            char opts[4096];
            size_t n = close ? (size_t)(close - open - 1) : strlen(open + 1);
            snprintf(opts, sizeof(opts), "%.*s", (int)n, open + 1);
            Options(opts);
            tokenEnd = close ? close + 1 : open + strlen(open);
        }
        gCursor = tokenEnd;
        return &gEnt;
    }
}
