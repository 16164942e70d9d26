/* Expansion units: disk enclosures on an eSATA port whose port multipliers (chips) are
 * SCSI hosts with an information node "velm_pm_info" and a control node "velm_pm_gpio"
 * under "/sys/class/scsi_host/hostN/".
 *
 * EBOX_HANDLE serves two uses: a chip handle drives one port multiplier through its
 * control node; a unit handle drives a whole enclosure by dispatching to the chip
 * handles chained behind it (pNext: the master's first, then the others by "EMID").
 * An empty operation slot (null) means the chip or unit lacks that operation: test the
 * slot before calling it. */
#ifndef VELM_EBOX_H
#define VELM_EBOX_H

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EBOX_PATH_MAX 4096
#define EBOX_ID_MAX 32

/* Where the hosts and their nodes sit. */
#define EBOX_SYSFS_BASE "/sys/class/scsi_host/"
#define EBOX_INFO_NODE "velm_pm_info"
#define EBOX_GPIO_NODE "velm_pm_gpio"

/* Statuses of the disk status LEDs. */
#define EBOX_LED_DISK_OFF 3
#define EBOX_LED_DISK_ON  4

typedef struct _tag_EBOX_HANDLE EBOX_HANDLE;

struct _tag_EBOX_HANDLE {
    char szGpioPath[EBOX_PATH_MAX]; /* host path + "velm_pm_gpio" */
    char szInfoPath[EBOX_PATH_MAX]; /* host path + "velm_pm_info" */
    int hostNo;
    int Semid;                      /* the host's semaphore set; negative while not obtained */
    EBOX_HANDLE *pNext;             /* chip: next chip of the unit; unit: the first chip */
    /* 0 */ unsigned (*GpioRegEncode)(EBOX_HANDLE *pHandle, int reg);
    /* 1 */ unsigned (*GpioDataEncode)(EBOX_HANDLE *pHandle, unsigned word);
    /* 2 */ int (*ReadGpio)(EBOX_HANDLE *pHandle, int reg, unsigned *pValue);
    /* 3 */ int (*WriteGpio)(EBOX_HANDLE *pHandle, unsigned word);
    /* 4 */ int (*IsPowerOn)(EBOX_HANDLE *pHandle, const unsigned *pInput);
    /* 5 */ int (*WhichFanErr)(EBOX_HANDLE *pHandle, const unsigned *pInput);
    /* 6 */ int (*FanSpeedGet)(EBOX_HANDLE *pHandle);
    /* 7 */ const char *(*UniqueGet)(EBOX_HANDLE *pHandle);
    /* 8 */ int (*PowerControl)(EBOX_HANDLE *pHandle, int on);
    /* 9 */ int (*LedRaidReadyControl)(EBOX_HANDLE *pHandle, int mode);
    /* 10 */ int (*LedDiskStatusControl)(EBOX_HANDLE *pHandle, int status, unsigned disk);
    /* 11 */ int (*LedDiskStatusAllControl)(EBOX_HANDLE *pHandle, int status);
    /* 12 */ int (*FanControl)(EBOX_HANDLE *pHandle, unsigned level);
    /* 13 */ int (*VendorIdGet)(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
    /* 14 */ int (*DeviceIdGet)(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
    /* 15 */ int (*RedundantPowerStatGet)(EBOX_HANDLE *pHandle, int *pState);
    /* 16 */ int (*DeviceListGet)(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
    /* 17 */ int (*ErrorProcessGet)(EBOX_HANDLE *pHandle, int *pInError);
    /* 18 */ int (*HasDeviceList)(EBOX_HANDLE *pHandle);
    /* 19 */ int (*MaxDiskGet)(EBOX_HANDLE *pHandle);
    /* 20 */ int (*FanNumGet)(EBOX_HANDLE *pHandle);
    /* 21 */ int (*Wait)(EBOX_HANDLE *pHandle);
    /* 22 */ int (*Signal)(EBOX_HANDLE *pHandle);
    /* 23 */ int (*PsuBuzzerMute)(EBOX_HANDLE *pHandle);
    /* 24 */ int (*PowerBtnDisableSet)(EBOX_HANDLE *pHandle, int disable);
    /* 25 */ int (*IsPowerBtnDisabled)(EBOX_HANDLE *pHandle);
    /* 26 */ int (*IsSupportPowerBtnDisable)(EBOX_HANDLE *pHandle);
    /* 27 */ int (*SwitchModeGet)(EBOX_HANDLE *pHandle);
    /* 28 */ int (*DeepSleepLedCtl)(EBOX_HANDLE *pHandle, int on);
    /* 29 */ int (*LedDiskLight)(EBOX_HANDLE *pHandle, int on);
};

/* One SCSI host that carries an expansion unit; after the merge, one whole unit. */
typedef struct _tag_EBOX_HOST_INFO EBOX_HOST_INFO;

struct _tag_EBOX_HOST_INFO {
    char szVendorId[EBOX_ID_MAX];
    char szDeviceId[EBOX_ID_MAX];
    char szHostPath[EBOX_PATH_MAX]; /* "/sys/class/scsi_host/hostN/" */
    int hostNo;
    int unitSeq;                    /* the unit's number as shown to the user */
    int deepSleep;                  /* 1 when "deepsleep_support" is "yes" */
    PVLIB_SZLIST pDeviceList;       /* "/dev/sdX" paths in enclosure order */
    EBOX_HANDLE handle;             /* chip handle of a single host, unit handle of a unit */
    EBOX_HOST_INFO *pNext;
};

/* ---- Support, presence, information keys and models ---- */

/* 1 when the board supports expansion units, else 0 (a positive answer is kept). */
int VELMEBoxIsSupport(void);
/* 1 when units are supported and the host (path ending in '/') lists disks, else 0. */
int VELMEBoxHostHasUnit(const char *szHostPath);
int VELMEBoxHostNumHasUnit(unsigned hostNo);

/* Key readers: 1 when the key is present (and fits), else 0. */
int VELMEBoxInfoKeyGet(const char *szKey, const char *szInfoPath, char *szBuf, int cbBuf);
int VELMEBoxDeviceIdGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);      /* cbBuf >= 32 */
int VELMEBoxVendorIdGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);      /* cbBuf >= 1 */
int VELMEBoxDeviceListGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);    /* cbBuf >= 128 */
int VELMEBoxPortNoGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);        /* cbBuf >= 32 */
int VELMEBoxSataHostGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);      /* cbBuf >= 32 */
int VELMEBoxHostInfoDeviceEmidGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
int VELMEBoxHostInfoDeviceUniqueGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
int VELMEBoxHasDeviceList(EBOX_HANDLE *pHandle);
/* 1 with *pInError set from "error_handle", or 0. */
int VELMEBoxHostInfoErrorProcessGet(EBOX_HANDLE *pHandle, int *pInError);

/* The full model name ("Velmaris-" + code) or "Unknown". */
const char *VELMEBox3xxxUniqueGet(EBOX_HANDLE *pHandle);
const char *VELMEBox9705UniqueGet(EBOX_HANDLE *pHandle);
/* Disks per chip and fans per enclosure of the model; -1 when unknown or in error. */
int VELMEBoxMaxDiskGet(EBOX_HANDLE *pHandle);
int VELMEBoxFanNumGet(EBOX_HANDLE *pHandle);

/* Releases heap chip handles along pNext. */
void VELMEBoxHandleChainFree(EBOX_HANDLE *pChain);

/* ---- Chip handles, semaphore and node access ---- */

/* Builds the chip handle of the host at szHostPath (ending in '/'). 1 or 0. */
int VELMEBoxHandleGet(const char *szHostPath, EBOX_HANDLE *pHandle, int hostNo);
int VELMEBoxIs3xxx(const char *szDeviceId);
int VELMEBoxIs9705(const char *szDeviceId);
int VELMEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pSemid);
int VELMEBox3xxxWait(EBOX_HANDLE *pHandle);
int VELMEBox3xxxSignal(EBOX_HANDLE *pHandle);
/* Writes word as "0x%x" to the control node. 1 or 0. */
int VELMEBoxGpioNodeWrite(EBOX_HANDLE *pHandle, unsigned word);
/* Register read and word write, under the semaphore when lock is non-zero. 1 or 0. */
int VELMEBoxGpioInfoGet(int reg, EBOX_HANDLE *pHandle, unsigned *pValue, int lock);
int VELMEBoxGpioInfoSet(int reg, EBOX_HANDLE *pHandle, unsigned word, int lock);
/* The 3xxx output image rebuilt from the inputs (the caller holds the semaphore). */
int VELMEBox3xxxAllInputInfoGet(EBOX_HANDLE *pHandle, int *pWord);

/* 3xxx family (3726 and 3826 chips). */
unsigned VELMEBox3xxxGpioRegEncode(EBOX_HANDLE *pHandle, int reg);
int VELMEBox3xxxReadGpio(EBOX_HANDLE *pHandle, int reg, unsigned *pValue);
int VELMEBox3xxxWriteGpio(EBOX_HANDLE *pHandle, unsigned word);
int VELMEBox3xxxIsPowerOn(EBOX_HANDLE *pHandle, const unsigned *pInput);
int VELMEBox3xxxWhichFanErr(EBOX_HANDLE *pHandle, const unsigned *pInput);
int VELMEBox3xxxOneFanErr(EBOX_HANDLE *pHandle, const unsigned *pInput);
int VELMEBox3xxxFanSpeedGet(EBOX_HANDLE *pHandle);
int VELMEBox3xxxPowerControl(EBOX_HANDLE *pHandle, int on);
int VELMEBox3xxxLedRaidReadyControl(EBOX_HANDLE *pHandle, int mode);
int VELMEBox3xxxLedDiskStatusControl(EBOX_HANDLE *pHandle, int status, unsigned disk);
int VELMEBox3xxxLedDiskStatusAllControl(EBOX_HANDLE *pHandle, int status);
int VELMEBox3xxxFanControl(EBOX_HANDLE *pHandle, unsigned level);
int VELMEBox3xxxRedundantPowerStatGet(EBOX_HANDLE *pHandle, int *pState);
int VELMEBox3xxxPsuBuzzerMute(EBOX_HANDLE *pHandle);
int VELMEBox3826PowerBtnDisableSet(EBOX_HANDLE *pHandle, int disable);
int VELMEBox3826IsPowerBtnDisabled(EBOX_HANDLE *pHandle);
int VELMEBox3826SwitchModeGet(EBOX_HANDLE *pHandle);

/* 9705 family. */
unsigned VELMEBox9705GpioRegEncode(EBOX_HANDLE *pHandle, int reg);
int VELMEBox9705ReadGpio(EBOX_HANDLE *pHandle, int reg, unsigned *pValue);
int VELMEBox9705WriteGpio(EBOX_HANDLE *pHandle, unsigned word);
int VELMEBox9705IsPowerOn(EBOX_HANDLE *pHandle, const unsigned *pInput);
int VELMEBox9705WhichFanErr(EBOX_HANDLE *pHandle, const unsigned *pInput);
int VELMEBox9705FanSpeedGet(EBOX_HANDLE *pHandle);
int VELMEBox9705PowerControl(EBOX_HANDLE *pHandle, int on);
int VELMEBox9705LedRaidReadyControl(EBOX_HANDLE *pHandle, int mode);
int VELMEBox9705LedDiskStatusControl(EBOX_HANDLE *pHandle, int status, unsigned disk);
int VELMEBox9705LedDiskStatusAllControl(EBOX_HANDLE *pHandle, int status);
int VELMEBox9705FanControl(EBOX_HANDLE *pHandle, unsigned level);
int VELMEBox9705RedundantPowerStatGet(EBOX_HANDLE *pHandle, int *pState);
int VELMEBox9705PsuBuzzerMute(EBOX_HANDLE *pHandle);
int VELMEBox9705PowerBtnDisableSet(EBOX_HANDLE *pHandle, int disable);
int VELMEBox9705IsPowerBtnDisabled(EBOX_HANDLE *pHandle);
int VELMEBox9705SwitchModeGet(EBOX_HANDLE *pHandle);
int VELMEBox9705DeepSleepLedCtl(EBOX_HANDLE *pHandle, int on);
int VELMEBox9705LedDiskLight(EBOX_HANDLE *pHandle, int on);

/* ---- Unit handles and their dispatchers ---- */

/* Builds the unit handle on the master's host and allocates its first chip handle. */
int VELMEBoxUnitHandleGet(const char *szHostPath, EBOX_HANDLE *pHandle, int hostNo);
unsigned VELMEBoxUnitGpioRegEncode(EBOX_HANDLE *pUnit, int reg);
int VELMEBoxUnitReadGpio(EBOX_HANDLE *pUnit, int reg, unsigned *pValue);
int VELMEBoxUnitWriteGpio(EBOX_HANDLE *pUnit, unsigned word);
int VELMEBoxUnitIsPowerOn(EBOX_HANDLE *pUnit, const unsigned *pInput);
int VELMEBoxUnitWhichFanErr(EBOX_HANDLE *pUnit, const unsigned *pInput);
int VELMEBoxUnitFanSpeedGet(EBOX_HANDLE *pUnit);
const char *VELMEBoxUnitUniqueGet(EBOX_HANDLE *pUnit);
int VELMEBoxUnitPowerControl(EBOX_HANDLE *pUnit, int on);
int VELMEBoxUnitLedRaidReadyControl(EBOX_HANDLE *pUnit, int mode);
int VELMEBoxUnitLedDiskStatusControl(EBOX_HANDLE *pUnit, int status, unsigned disk);
int VELMEBoxUnitLedDiskStatusAllControl(EBOX_HANDLE *pUnit, int status);
int VELMEBoxUnitFanControl(EBOX_HANDLE *pUnit, unsigned level);
int VELMEBoxUnitRedundantPowerStatGet(EBOX_HANDLE *pUnit, int *pState);
int VELMEBoxUnitDiskPathGet(EBOX_HANDLE *pUnit, char *szBuf, int cbBuf);
int VELMEBoxUnitErrorProcessGet(EBOX_HANDLE *pUnit, int *pInError);
int VELMEBoxUnitDiskCountGet(EBOX_HANDLE *pUnit);
int VELMEBoxUnitFanNumGet(EBOX_HANDLE *pUnit);
int VELMEBoxUnitWait(EBOX_HANDLE *pUnit);
int VELMEBoxUnitSignal(EBOX_HANDLE *pUnit);
int VELMEBoxUnitPsuBuzzerMute(EBOX_HANDLE *pUnit);
int VELMEBoxUnitPowerBtnDisableSet(EBOX_HANDLE *pUnit, int disable);
int VELMEBoxUnitIsPowerBtnDisabled(EBOX_HANDLE *pUnit);
int VELMEBoxUnitIsSupportPowerBtnDisable(EBOX_HANDLE *pUnit);
int VELMEBoxUnitSwitchModeGet(EBOX_HANDLE *pUnit);
int VELMEBoxUnitDeepSleepLedCtl(EBOX_HANDLE *pUnit, int on);
int VELMEBoxUnitLedDiskLight(EBOX_HANDLE *pUnit, int on);

/* ---- Hosts and units ---- */

/* Appends the hosts merged into units to *ppList: the number of units, 0 when no unit
 * could be formed (the single hosts are appended then), -1 on failure. */
int VELMEBoxHostInfoEnum(EBOX_HOST_INFO **ppList);
void VELMEBoxHostInfoListFree(EBOX_HOST_INFO *pList);
/* Merges a list of single hosts into a new list of units (*ppUnits); their number. */
int VELMEBoxHostInfoMerge(EBOX_HOST_INFO *pHosts, EBOX_HOST_INFO **ppUnits);
int VELMEBoxHostInfoIsPowerOn(EBOX_HOST_INFO *pInfo);
int VELMEBoxHostInfoVendorIdGet(EBOX_HOST_INFO *pInfo, char *szBuf, int cbBuf);
/* The 0-based index of the disk ("/dev/sdX") in its unit and the unit's name
 * ("ZM705-1") in szName, or -1. */
int VELMEBoxUnitNameGetByDisk(const char *szDiskPath, char *szName, int cbName);

#ifdef __cplusplus
}
#endif

#endif
