// Internal helpers of the virtual-space layer file.
#ifndef VELM_VSPACE_INT_HPP
#define VELM_VSPACE_INT_HPP

#include <stdio.h>

#include <functional>
#include <string>

#include "vlib/szhash.h"

namespace velm {

constexpr const char *kVSpaceStatusFile = "/tmp/vspace_layer.status";
constexpr const char *kVSpaceLockFile = "/tmp/vspace_layer.lock";
constexpr const char *kVSpaceCopyFile = "/etc/space/vspace_layer.conf";
/* What the readers of the status file take of a line: the entry and the key before it. */
constexpr size_t kVSpaceEntryMax = 1023;
constexpr size_t kVSpaceKeyMax = 511;

struct VSpaceLayerRow {
    int type;
    const char *name;
};

/* The layers bottom up: HA, SNAPSHOT_ORG, FCACHE. */
extern const VSpaceLayerRow kVSpaceLayerRows[3];

/* A value of the map, or null when absent or empty. */
const char *VSpaceValue(const VLIB_SZHASH *pMap, const char *szKey);

/* The key of the space's line in the status file: its UUID, or when that reads as empty
 * text the key the line was found under (null when there is none). */
const char *VSpaceLineKey(const char *szUuid, const VLIB_SZHASH *pMap);

/* Copies a value into a caller buffer; -1 with 0x0100 when it does not fit. */
int VSpaceCopyOut(const char *szValue, char *szOut, int cbOut);

/* Opens a system file with an fopen mode, following no link; new files get mode 0644. */
FILE *VSpaceFileOpen(const std::string &hostPath, const char *szMode);

/* The rooted status file; false with 0x0900 (logged) when it is a symbolic link, which
 * the layer functions never follow. */
bool VSpaceStatusPath(std::string &hostPath);

/* True when every value of the map can stand in an entry (no ',', '"' or line end). */
bool VSpaceMapValuesOk(const VLIB_SZHASH *pMap);

/* Reads every entry of the status file under the exclusive lock: for each line with '=',
 * the entry text between the quotes (a missing final line end keeps the last character).
 * visit returns true to stop. 0 when the scan ran (visited or not), -1 with 0x8100 when
 * the file cannot be opened. */
int VSpaceEntriesScan(const std::function<bool(const std::string &entry)> &visit);

}  // namespace velm

#endif
