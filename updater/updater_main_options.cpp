// The updater's command line, its process-wide state and the message keys of its exit codes.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "updt/main.h"
#include "vlib/log.h"

// Turns the command line into a UPDT_OPTIONS record and a few process-wide globals, and holds the
// table that gives a message key for an exit code. UPDTParseOptions walks the options and hands
// each argument to StoreArg, which checks its length before copying. Refusals found here go
// through OptionError, whose -1 becomes the parser's own result. Options -v, -d and -r write the
// same volume buffer, so the last one given wins: "-v /volume2 -d /mnt" leaves "/mnt" there.
char gszVolumePath[UPDT_VOLUME_PATH_SIZE] = "/volume1";
char gszPatchDir[UPDT_PATCH_DIR_SIZE] = "";
char gszDevMtdPartition[16] = "";
// Parsing sets this to 1 for -g and does not set it back; the memset in UPDTParseOptions clears
// the caller's record, not the globals.
int gfGroupUpdate = 0;
int gfNetInstall = 0;

// Several exit codes share one of these keys, so a key cannot be turned back into a code.
#define DIROP "error_dirop"
#define BOOTMEDIAOP "error_bootmediaop"
#define PATCH "error_patch"
#define MKFS "error_mkfs"
#define UNKNOWN "error_update_unknown"

// The position in the list is the exit code, so a new code must go in at its own index and a
// dropped one needs a filler. There are 51 entries, 0 to 50; a larger UPDT_ERROR_KEY_COUNT would
// leave null pointers at the end, a smaller one does not compile.
const char *const gszErrorKey[UPDT_ERROR_KEY_COUNT] = {
    "upgrade_success",                          /* 0 */
    DIROP, DIROP, DIROP,                        /* 1 - 3 */
    BOOTMEDIAOP, BOOTMEDIAOP,                   /* 4, 5 */
    "error_read_ver",                           /* 6 */
    "error_read_patch_ver",                     /* 7 */
    "error_read_mod",                           /* 8 */
    "error_read_patch_mod",                     /* 9 */
    "error_version",                            /* 10 */
    "error_model",                              /* 11 */
    "error_company",                            /* 12 */
    PATCH,                                      /* 13 */
    UNKNOWN,                                    /* 14 */
    "error_bkp_bootmedia",                      /* 15 */
    "error_bootmedia_space",                    /* 16 */
    UNKNOWN,                                    /* 17 */
    BOOTMEDIAOP, BOOTMEDIAOP,                   /* 18, 19 */
    UNKNOWN, UNKNOWN, UNKNOWN,                  /* 20 - 22 */
    "error_memory",                             /* 23 */
    "error_reboot",                             /* 24 */
    "error_ha_remote",                          /* 25 */
    PATCH,                                      /* 26 */
    UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, /* 27 - 31 */
    MKFS,                                       /* 32 */
    PATCH,                                      /* 33 */
    MKFS, MKFS,                                 /* 34, 35 */
    UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, /* 36 - 40 */
    "error_apply_lock",                         /* 41 */
    UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN,         /* 42 - 45 */
    "error_download",                           /* 46 */
    UNKNOWN,                                    /* 47 */
    "error_upgrade_local_volume_abnormal",      /* 48 */
    "error_ha_is_not_healthy",                  /* 49 */
    UNKNOWN,                                    /* 50 */
};

void UPDTPrintUsage(void)
{
    puts("updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start]"
         "[-p version file]] [-d vol]");
    puts(" -g: for group update");
    puts(" -c: Do configuration upgrade");
    puts(" -p: version file path for '-c' option ");
    puts(" -v: specify an avaible volume for upgrade task.");
    puts(" -x: decompress hda1.tgz to VelmUpgrade.tar, default to mv hda1.tgz to VelmUpgrade.tar.gz");
    puts(" -d: specify an upd@ter path and check version of system on disk.");
}

// An option error is said on standard error too, as the option parser says its own.
static int OptionError(const char *szProgram, const char *szText)
{
    fprintf(stderr, "%s: %s\n", szProgram, szText);
    VLOG_ERR("updater: %s", szText);
    return -1;
}

// An argument that does not fit its buffer is refused: a cut path would name another
// folder, which would then receive the archives and the clean-up's removal. So is an empty
// one: an empty volume puts the archives into the root folder.
static int StoreArg(char *szBuf, size_t cbBuf, const char *szArg, const char *szProgram, int opt)
{
    // A refused argument leaves the buffer as it was, so the default or an earlier value stays in
    // place.
    size_t len = strlen(szArg);
    if (len == 0) {
        char szText[32];
        snprintf(szText, sizeof(szText), "argument of -%c is empty", opt);
        return OptionError(szProgram, szText);
    }
    // The terminating zero needs a byte of its own, hence >= and the "cbBuf - 1" in the message: a
    // 16-byte buffer takes 15 characters.
    if (len >= cbBuf) {
        char szText[64];
        snprintf(szText, sizeof(szText), "argument of -%c is longer than %zu characters", opt,
                 cbBuf - 1);
        return OptionError(szProgram, szText);
    }
    memcpy(szBuf, szArg, len + 1);
    return 0;
}

// Returns 0 to go on, 1 when -h asks for the usage text and -1 on an error. Both -h and an error
// end the parsing at once, with the options before them already stored in pOpt and the globals.
int UPDTParseOptions(int argc, char *argv[], UPDT_OPTIONS *pOpt)
{
    int opt;
    bool fVersionFile = false;
    // A program can be started with an empty argument vector, where argv[0] is null and could not
    // be printed.
    const char *szProgram = argc > 0 && argv[0] ? argv[0] : "updater";
    memset(pOpt, 0, sizeof(*pOpt));
    // UPDT_OPTION_STRING must mark r, d, v, c and p as taking an argument, because StoreArg calls
    // strlen on optarg without a null test. getopt keeps its place in the global optind, so a
    // second call in the same process would not start from the first argument.
    while ((opt = getopt(argc, argv, UPDT_OPTION_STRING)) != -1) {
        int ret = 0;
        switch (opt) {
        case 'h':
            return 1;
        case 'g':
            gfGroupUpdate = 1;
            break;
        case 'x':
            pOpt->fDecompress = 1;
            break;
        case 'r':
            pOpt->fRollbackVolume = 1;
            ret = StoreArg(gszVolumePath, sizeof(gszVolumePath), optarg, szProgram, opt);
            break;
        case 'd':
            pOpt->fDiskCheck = 1;
            ret = StoreArg(gszVolumePath, sizeof(gszVolumePath), optarg, szProgram, opt);
            break;
        case 'v':
            ret = StoreArg(gszVolumePath, sizeof(gszVolumePath), optarg, szProgram, opt);
            break;
        case 'c':
            pOpt->fConfigMode = 1;
            // The event name is checked for length here, not against the two names in the usage
            // text.
            ret = StoreArg(pOpt->szEvent, sizeof(pOpt->szEvent), optarg, szProgram, opt);
            break;
        case 'p':
            fVersionFile = true;
            ret = StoreArg(pOpt->szVersionFile, sizeof(pOpt->szVersionFile), optarg, szProgram,
                           opt);
            break;
        default:
            // An unknown option and a missing argument both end here; getopt returns a marker
            // character for them and leaves the option itself in optopt.
            VLOG_ERR("updater: invalid option [%c]", optopt);
            return -1;
        }
        if (ret < 0)
            return -1;
    }
    // No operand is taken: "updater /path/to/patch" would otherwise update from the program's
    // own folder, and a -p without -c would be dropped unread.
    if (optind < argc) {
        // A long operand is cut by snprintf, which shortens the message and nothing else.
        char szText[320];
        snprintf(szText, sizeof(szText), "unexpected operand '%s'", argv[optind]);
        return OptionError(szProgram, szText);
    }
    // Tested after the loop because options come in any order: "-p file -c event" is as good as
    // the reverse.
    if (fVersionFile && !pOpt->fConfigMode)
        return OptionError(szProgram, "option -p is only for the configuration mode (-c)");
    return 0;
}
