/* Version records of a patch and of an installed system, and the rules that decide
 * whether a patch may be applied. */
#ifndef UPDT_VERSION_H
#define UPDT_VERSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exit codes the version reads and checks produce. */
#define UPDT_EXIT_READ_VER 6
#define UPDT_EXIT_READ_PATCH_VER 7
#define UPDT_EXIT_READ_MOD 8
#define UPDT_EXIT_READ_PATCH_MOD 9
#define UPDT_EXIT_VERSION 10
#define UPDT_EXIT_PATCH 13
#define UPDT_EXIT_UPDATE_UNKNOWN 20

#define UPDT_UNIQUE_SIZE 33

/* The patch's "VERSION" file. versioncode = majorversion x 100 + minorversion mod 100;
 * sizes in KB once extracted. */
typedef struct {
    char unique[UPDT_UNIQUE_SIZE];
    int majorversion;
    int minorversion;
    int buildphase;
    int buildnumber;
    int versioncode;
    int64_t extractsize;
    int64_t packageextractsize;
    int64_t indexdbextractsize;
} PATCHVERSIONINFO;

/* The installed system: "/etc.defaults/VERSION" and the model identity of
 * "/etc.defaults/velminfo.conf" under a root. */
typedef struct {
    char unique[UPDT_UNIQUE_SIZE];
    int majorversion;
    int minorversion;
    int versioncode;
    int buildnumber;
    int buildphase;
} SYSVERSIONINFO;

/* Reads "<szPatchDir>/VERSION". 0, or -1 with 7 or 9 in *pCode (-1 without a code
 * for a missing argument). */
int UPDTReadPatchVersion(const char *szPatchDir, PATCHVERSIONINFO *pInfo, int *pCode);

/* Reads the system installed under szRoot (the running one, or one mounted on
 * "/tmpRoot"). 0, or -1 with 6 or 8 in *pCode. */
int UPDTReadSystemVersion(const char *szRoot, SYSVERSIONINFO *pInfo, int *pCode);

/* Applies the version rules. 0, or -1 with 10, 13 or 20 in *pCode; on success the
 * update log names both versions. */
int UPDTCheckVersion(const SYSVERSIONINFO *pOrg, const PATCHVERSIONINFO *pNew,
                     int fNetInstall, int fAllowEqualBuild, int *pCode);

/* Compares two dotted version texts ("alpha" < "beta" < "rc" < 0): 1, -1 or 0. */
int UPDTCompareVersionString(const char *szVer1, const char *szVer2);

#ifdef __cplusplus
}
#endif

#endif
