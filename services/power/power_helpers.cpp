/*
 * Shared pieces of the power schedule: the packed form of an entry, the text of the whole file,
 * the UTC offset for the board's times and the handle of the board device. AutoPowerConfText joins
 * the caller's new section with the other one as stored and only builds text, so the caller does
 * the writing and has to hold the crontab lock from this read until then. The result of
 * PowerUtcOffset is kept by PowerOffsetRemember for a later comparison.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/sysinfo.h"

const char *velm::PowerSectionName(int section)
{
    return section == VELM_POWER_SECTION_ON ? VELM_POWER_SECTION_ON_NAME : VELM_POWER_SECTION_OFF_NAME;
}

// One byte per field, enabled highest: enabled 1, mask 127 and 07:30 give 0x017F071E, stored as
// 25102110.
uint32_t velm::PowerEntryPack(const VELM_POWER_SCHED &entry)
{
    uint32_t packed = 0;
    AutoPowerFieldSet(&packed, VELM_POWER_FIELD_ENABLED, entry.enabled);
    AutoPowerFieldSet(&packed, VELM_POWER_FIELD_WEEKDAY, entry.weekdayMask);
    AutoPowerFieldSet(&packed, VELM_POWER_FIELD_HOUR, entry.hour);
    AutoPowerFieldSet(&packed, VELM_POWER_FIELD_MINUTE, entry.minute);
    return packed;
}

// Bytes come out unmasked, so a stored hour byte of 40 stays 40.
VELM_POWER_SCHED velm::PowerEntryUnpack(uint32_t packed)
{
    VELM_POWER_SCHED e;
    e.enabled = (uint8_t)AutoPowerFieldGet(packed, VELM_POWER_FIELD_ENABLED);
    e.weekdayMask = (uint8_t)AutoPowerFieldGet(packed, VELM_POWER_FIELD_WEEKDAY);
    e.hour = (uint8_t)AutoPowerFieldGet(packed, VELM_POWER_FIELD_HOUR);
    e.minute = (uint8_t)AutoPowerFieldGet(packed, VELM_POWER_FIELD_MINUTE);
    return e;
}

int velm::AutoPowerConfText(int section, int count, const VELM_POWER_SCHED *pEntries, std::string &text,
                            int *pTotal)
{
    VELM_POWER_SCHED other[VELM_POWER_SCHED_MAX];
    int otherSection = section == VELM_POWER_SECTION_ON ? VELM_POWER_SECTION_OFF : VELM_POWER_SECTION_ON;
    // A missing section sets no error: an unreadable file is no empty section.
    VLIBCErrSet(0);
    int nOther = VELMAutoPowerConfGet(otherSection, VELM_POWER_SCHED_MAX, other);
    if (nOther < 0 && VLIBCErrGet() != 0)
        return -1;
    if (nOther < 0)
        nOther = 0;
    // The power-on section goes first, whichever one the caller changes.
    const VELM_POWER_SCHED *on = section == VELM_POWER_SECTION_ON ? pEntries : other;
    const VELM_POWER_SCHED *off = section == VELM_POWER_SECTION_ON ? other : pEntries;
    int nOn = section == VELM_POWER_SECTION_ON ? count : nOther;
    int nOff = section == VELM_POWER_SECTION_ON ? nOther : count;
    char *pBuf = nullptr;
    size_t cb = 0;
    FILE *fp = open_memstream(&pBuf, &cb);
    if (!fp) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    bool ok = AutoPowerSectionWrite(fp, VELM_POWER_SECTION_ON_NAME, nOn, on) == 0 &&
              AutoPowerSectionWrite(fp, VELM_POWER_SECTION_OFF_NAME, nOff, off) == 0;
    // fclose completes pBuf and cb, so it runs even after a failed write and before either is
    // used.
    ok = fclose(fp) == 0 && ok;
    if (ok)
        text.assign(pBuf, cb);
    free(pBuf);
    if (!ok) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (pTotal)
        *pTotal = nOn + nOff;
    return 0;
}

velm::BiosDevice::BiosDevice() : fd_(VELMBiosOpen()) {}

velm::BiosDevice::~BiosDevice()
{
    if (fd_ >= 0)
        close(fd_);
}

long velm::PowerUtcOffset()
{
    // localtime_r need not set timezone, so tzset does.
    tzset();
    time_t now = PLATTimeNow();
    struct tm local;
    localtime_r(&now, &local);
    long dst = 0;
    if (local.tm_isdst > 0) {
        // The same wall time read as standard time lies later by the daylight-saving shift: with
        // timezone -3600 and one hour of summer time, dst is 3600 and the result -7200.
        struct tm standard = local;
        standard.tm_isdst = 0;
        dst = (long)(mktime(&standard) - now);
    }
    return timezone - dst;
}

void velm::PowerOffsetRemember(long offset)
{
    Guarded(0, [&] {
        std::string text = std::to_string(offset) + "\n";
        if (vlib::ReplaceFile(vlib::rooted(VELM_POWER_SCHED_OFFSET).c_str(), text) != 0)
            VLOG_ERR("failed to keep the UTC offset of the power-on times [0x%04X %s:%d]",
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return 0;
    });
}

void velm::PowerOnSendAgain()
{
    struct stat st;
    // Without a schedule file the board is left as it is.
    if (lstat(vlib::rooted(VELM_POWER_SCHED_CONF).c_str(), &st) != 0)
        return;
    if (VELMAutoPowerOnSet() != 0)
        VLOG_ERR("the board keeps power-on times of a schedule put back [0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
}
