// Internal helpers of the snapshot-origin targets: dmsetup runs and device sizes.
#ifndef VELM_SNAP_ORIGIN_INT_HPP
#define VELM_SNAP_ORIGIN_INT_HPP

#include <string>
#include <vector>

#include "velm/snaporigin.h"
#include "velm/vspace_op.h"

int SnapshotOrg_Create(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
int SnapshotOrg_Delete(VSPACE_OP_INPUT *pIn);
int SnapshotOrg_Load(VSPACE_OP_INPUT *pIn, char szOut[VSPACE_DEV_MAX]);
int SnapshotOrg_UnLoad(VSPACE_OP_INPUT *pIn);
int SnapshotOrg_UpdateSize(VSPACE_RESIZE_INPUT *pIn);
int SnapshotOrg_IsAlive(VSPACE_OP_INPUT *pIn, int *pAlive);
int SnapshotOrg_Init(int action);
int SnapshotOrg_CanDo(VSPACE_CAN_DO_INPUT *pIn);
int SnapshotOrg_IsSupport(void);
int SnapshotOrg_ConfSearch(VSPACE_CONF_QUERY *pIn, void **ppFound);
void *SnapshotOrg_ConfGet(void);
void SnapshotOrg_ConfFree(void *pConfs);

namespace velm {

constexpr const char *kDmsetup = "/sbin/dmsetup";

/* A dmsetup run: its arguments after the program and, for create and reload, the table
 * it reads on standard input. */
struct DmsetupRun {
    std::vector<std::string> args;
    std::string table;
    /* The run as a line for the log. */
    std::string Text() const;
};

/* Runs the rooted dmsetup without a shell, the table (or nothing) on its standard input,
 * both output streams on the null device. 0 when it exits 0, else -1 (0x2A00). */
int SnapOriginDmsetup(const DmsetupRun &run);

/* The target table over a device: "0 <sectors> snapshot-origin <device>". -1 (logged) when
 * the device's size reads as 0 or the device is no single table field. */
int SnapOriginTable(const char *szDevice, std::string &table);

/* Logs "bad parameters" and sets 0x0D00; gives -1. */
int SnapOriginBadParams();

}  // namespace velm

#endif
