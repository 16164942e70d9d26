/* The updater program: its command line, its process-wide state and its exit codes. */
#ifndef UPDT_MAIN_H
#define UPDT_MAIN_H

#include "updt/steprunner.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_VOLUME_PATH_SIZE 32
#define UPDT_PATCH_DIR_SIZE 256
#define UPDT_EVENT_SIZE 64
#define UPDT_VERSION_FILE_SIZE 128
#define UPDT_ERROR_KEY_COUNT 51
/* Exit status of a run refused because another one holds the update lock. */
#define UPDT_EXIT_APPLY_LOCK 41

/* The data volume ("/volume1" unless -v, -r or -d set it; the last one given wins). */
extern char gszVolumePath[UPDT_VOLUME_PATH_SIZE];
/* The patch directory; its absolute path once the program changed into it. */
extern char gszPatchDir[UPDT_PATCH_DIR_SIZE];
/* The MTD device holding the FIS directory; "/dev/mtd5" in the update mode, else empty. */
extern char gszDevMtdPartition[16];
/* 1 after -g. */
extern int gfGroupUpdate;
/* 1 when the system runs from an installer (no "/initrd"). */
extern int gfNetInstall;

/* Message keys for the user interface, indexed by exit code. */
extern const char *const gszErrorKey[UPDT_ERROR_KEY_COUNT];

/* What the command line asked for, beside the volume path and the group flag. */
typedef struct {
    char szEvent[UPDT_EVENT_SIZE];             /* -c */
    char szVersionFile[UPDT_VERSION_FILE_SIZE]; /* -p, empty unless given */
    int fDecompress;                           /* -x */
    int fRollbackVolume;                       /* -r */
    int fConfigMode;                           /* -c */
    int fDiskCheck;                            /* -d */
} UPDT_OPTIONS;

/* Parses the command line with getopt ("hgxv:r:c:p:d:") into pOpt, gszVolumePath and
 * gfGroupUpdate. Returns 0, 1 at -h (the caller prints the usage), -1 for an option error
 * (unknown option, missing argument, an argument longer than its buffer, an operand, or -p
 * without -c), which is also said on standard error. */
int UPDTParseOptions(int argc, char *argv[], UPDT_OPTIONS *pOpt);
/* The option string of the command line (getopt). */
#define UPDT_OPTION_STRING "hgxv:r:c:p:d:"

/* The usage text of -h (after the banner line). */
void UPDTPrintUsage(void);

/* The program: start sequence, option parsing, then the disk check (-d), the configuration
 * mode (-c, both tables) or the update (the update table with event "all" at its end).
 * Returns the exit status (-1 for an option error or a failed mode). */
int UPDTMain(int argc, char *argv[], const CONFIGUPDATESTEP *pUpdateTable,
             const CONFIGUPDATESTEP *pMigrateTable);

/* The versioned and the migration tables of configuration steps. */
extern const CONFIGUPDATESTEP gUpdateStepTable[];
extern const CONFIGUPDATESTEP gMigrateStepTable[];

#ifdef __cplusplus
}
#endif

#endif
