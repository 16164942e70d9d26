// The power-on schedule to the board, its times turned from local time to UTC.
#include "platform/bios.h"
#include "platform/clock.h"
#include "power_int.hpp"
#include "vlib/error.h"

namespace {

/* Moves every set weekday by shift days (-1 the day before, +1 the day after). */
uint8_t RotateWeekdays(uint8_t mask, int shift)
{
    uint8_t out = 0;
    for (int k = 0; k < 7; ++k)
        if (mask & (1 << k))
            out |= (uint8_t)(1 << (((k + shift) % 7 + 7) % 7));
    return out;
}

void ToUtc(VELM_POWER_ON_HW &record, long offset)
{
    int count = record.count < 0 ? 0 : record.count > VELM_POWER_SCHED_MAX ? VELM_POWER_SCHED_MAX : record.count;
    for (int i = 0; i < count; ++i) {
        auto &e = record.entries[i];
        int minute = e.minute + (int)((offset % 3600) / 60);
        int hour = e.hour;
        if (minute < 0)
            --hour;
        else if (minute >= 60)
            ++hour;
        e.minute = (uint8_t)((minute + 60) % 60);
        hour += (int)(offset / 3600);
        /* Days moved: -1 the day before, 0 the same day, +1 the day after. */
        int shift = hour >= 0 ? hour / 24 : -((23 - hour) / 24);
        e.hour = (uint8_t)(((hour % 24) + 24) % 24);
        e.weekdayMask = RotateWeekdays(e.weekdayMask, shift);
    }
}

}  // namespace

int VELMAutoPowerOnHWSet(const VELM_POWER_ON_HW *pRecord)
{
    if (!pRecord) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::BiosDevice bios;
    if (!bios.IsOpen())
        return -1;
    VELM_POWER_ON_HW record = *pRecord;
    const long offset = velm::PowerUtcOffset();
    if (record.active)
        ToUtc(record, offset);
    if (PlatBiosRequest(bios.Fd(), PLAT_BIOS_POWER_ON_SET, &record) < 0)
        return -1;
    velm::PowerOffsetRemember(offset);
    VELMUart2CommandWrite(record.active ? VELM_UART2_SCHED_ACTIVE : VELM_UART2_SCHED_INACTIVE, 0, nullptr);
    return 0;
}
