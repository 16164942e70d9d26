// Internal helpers of the expansion-unit family.
#ifndef VELM_EBOX_INT_HPP
#define VELM_EBOX_INT_HPP

#include <stddef.h>

#include "velm/ebox.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace velm {

enum EBoxFamily { kEBoxNone = 0, kEBox3xxx = 1, kEBox9705 = 2 };

/* One enclosure model: its "Unique" code, full name, the family whose UniqueGet knows
 * it, disks per chip, fans, and whether its disks spread over several chips. */
struct EBoxModel {
    const char *code;
    const char *name;
    EBoxFamily family;
    int disksPerChip;
    int fans;
    bool multiChip;
};

/* The model whose code equals szCode exactly, or null. */
const EBoxModel *EBoxModelByCode(const char *szCode);
/* The first model (in table order) of whose full name szName is a prefix, or null. */
const EBoxModel *EBoxModelByName(const char *szName);

/* Host path + node name into out (EBOX_PATH_MAX bytes); false when it would not fit. */
bool EBoxNodePath(const char *szHostPath, const char *szNode, char *out);

/* The file to open for an appliance path of a node (placed under the system root unless
 * it already lies there); false when it does not fit cb bytes. */
bool EBoxHostFile(const char *szPath, char *buf, size_t cb);

/* The chip's error state: 1 in error, 0 healthy (or no ErrorProcessGet slot), -1 when the
 * query failed. */
int EBoxErrorState(EBOX_HANDLE *pHandle);

/* The disks a chip carries by its model, whatever its error state; -1 for a model
 * outside the table. */
int EBoxModelDisks(EBOX_HANDLE *pHandle);

/* The disk status LEDs: five lines, bit i = disk i, on both families. Higher bits of
 * the output words drive fans, the power button and the buzzer. */
constexpr unsigned kEBoxDiskLeds = 5;
constexpr unsigned kEBoxDiskLedField = 0x1F;

/* The first steps of every chip operation: a null handle gives failValue (recording
 * nullCode when non-zero); a failed error query gives failValue (recording queryCode when
 * non-zero); a chip in error gives inErrorValue and is left alone. kEBoxGo: carry on. */
constexpr int kEBoxGo = -0x7fff;
int EBoxEnter(EBOX_HANDLE *pHandle, int failValue, int inErrorValue, int nullCode,
              int queryCode);

/* How a held section reports a failed Wait or Signal: logged, or recorded as 0x2A00. */
enum EBoxReport { kEBoxLog, kEBoxCode };

/* Runs body (returning 1 or 0) between the handle's Wait and Signal, when it has them.
 * A failed Wait fails without running body; a failed Signal keeps body's result. */
template <typename Body>
int EBoxHeld(EBOX_HANDLE *pHandle, EBoxReport report, Body body)
{
    if (pHandle->Wait && !pHandle->Wait(pHandle)) {
        if (report == kEBoxCode)
            VLIB_ERR(VLIB_ERR_CHILD);
        else
            VLOG_ERR("Wait fail");
        return 0;
    }
    int result = body();
    if (pHandle->Signal && !pHandle->Signal(pHandle)) {
        if (report == kEBoxCode)
            VLIB_ERR(VLIB_ERR_CHILD);
        else
            VLOG_ERR("Signal fail");
    }
    return result;
}

/* 3xxx output change under the semaphore: the output image rebuilt from the inputs,
 * the field's bits replaced, the word written. 1 or 0. */
int EBox3xxxImageUpdate(EBOX_HANDLE *pHandle, unsigned field, unsigned bits,
                        EBoxReport report = kEBoxLog);

/* 9705: the select word of reg, or false with 0x2D00 (no encoder) or 0x2A00 (255). */
bool EBox9705Select(EBOX_HANDLE *pHandle, int reg, unsigned *pSelect);

/* 9705 output change under the semaphore: register read, the field's bits replaced,
 * written back with the select word. 1 or 0 (0x2A00). */
int EBox9705RegUpdate(EBOX_HANDLE *pHandle, int reg, unsigned select, unsigned field,
                      unsigned bits);

/* Reads the "gpio" answer of the control node into *pValue. 1 or 0. */
int EBoxGpioNodeRead(EBOX_HANDLE *pHandle, unsigned *pValue);

/* How long VELMEBox3xxxWait waits for the host's semaphore before it fails. */
constexpr int kEBoxSemWaitDefault = 30;
/* Tests: another wait limit (0 restores the default). */
void EBoxSemWaitLimitSet(int seconds);

/* Tests: forget the kept support answer. */
void EBoxSupportReset();

}  // namespace velm

#endif
