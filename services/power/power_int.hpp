// Helpers of the power schedule and the board controls.
#ifndef VELM_POWER_INT_HPP
#define VELM_POWER_INT_HPP

#include <stdint.h>

#include <string>

#include "velm/power.h"

namespace velm {

const char *PowerSectionName(int section);
uint32_t PowerEntryPack(const VELM_POWER_SCHED &entry);
VELM_POWER_SCHED PowerEntryUnpack(uint32_t packed);

/* The text of the power schedule with section holding count entries and the other one
 * as the file holds it now (a missing file or section counts as none; a file that cannot
 * be read fails the text), in *pTotal the entries of both. 0 / -1. */
int AutoPowerConfText(int section, int count, const VELM_POWER_SCHED *pEntries, std::string &text,
                      int *pTotal);

/* Seconds to add to a local time for UTC now, daylight-saving time included. */
long PowerUtcOffset();

/* Keeps the offset with which the board's power-on times were last computed (logged when
 * it cannot be kept). */
void PowerOffsetRemember(long offset);

/* Forgets the remembered answer of VELMIsSupportUart2 (tests). */
void PowerUart2SupportReset();

/* The board device opened for one request sequence, closed when it goes. */
class BiosDevice {
public:
    BiosDevice();
    ~BiosDevice();
    BiosDevice(const BiosDevice &) = delete;
    BiosDevice &operator=(const BiosDevice &) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace velm

#endif
