/* Sectioned files: a line "[name]" opens a section whose body of key-value lines runs
 * to the next line that begins with '['. Bodies are read into and written from string
 * maps; rewrites go through a temporary file beside the target. */
#ifndef VLIB_SECTFILE_H
#define VLIB_SECTFILE_H

#include "vlib/szhash.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of VLIBCFileModifySection. */
#define VLIB_SECTION_REMOVE 0
#define VLIB_SECTION_REPLACE 1

/* 1 when the len bytes of szLine are a section header, else 0. */
int VLIBCFileIsSection(const char *szLine, int len);
/* 1 when the line is the header of szSection, 0 when not, -1 (0x0D00). */
int VLIBCFileMatchSection(const char *szLine, int len, const char *szSection);
/* Appends every section name, in file order, to the list; its item count or -1. */
int VLIBCFileEnumSection(const char *szFile, PVLIB_SZLIST *ppList);
/* Stores the pairs of the first section of that name into the map; its item count
 * afterwards (0 for a missing or empty section), or -1. */
int VLIBCFileGetSection(const char *szFile, const char *szSection, PVLIB_SZHASH *ppHash);
/* One key's value of one section, cut to cbValue. 0 / -1 (0x2200 section missing or
 * empty, 0x2000 no such key). */
int VLIBCFileGetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                             char *szValue, int cbValue);
/* Appends a new section. 1 added, 0 the section exists, -1 (0x4000 bad format). */
int VLIBCFileAddSection(const char *szFile, const char *szSection, const VLIB_SZHASH *pHash,
                        const char *szFormat);
/* Replaces the section's body (and renames it when szNewName is given).
 * 1 / 0 missing (0x2000) / -1. */
int VLIBCFileSetSection(const char *szFile, const char *szSection, const char *szNewName,
                        const VLIB_SZHASH *pHash, const char *szFormat);
/* Removes the section's header and body; its comment lines stay. 1 / 0 (0x2000) / -1. */
int VLIBCFileRemoveSection(const char *szFile, const char *szSection);
/* Sets one key of an existing section (format required). 0 / -1. */
int VLIBCFileSetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                             const char *szValue, const char *szFormat);
/* The rewriter behind set (mode 1) and remove (mode 0). 1 / 0 (0x2000) / -1. */
int VLIBCFileModifySection(const char *szFile, const char *szSection, const char *szNewName,
                           const VLIB_SZHASH *pHash, int mode, const char *szFormat);

#ifdef __cplusplus
}
#endif

#endif
