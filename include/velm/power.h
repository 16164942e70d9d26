/* The power schedule "/etc/power_sched.conf" (a power-on and a power-off section) and
 * the board's power controls: the power-on schedule and event codes handed to the board
 * device or to the power controller behind the second serial port, and the board's
 * low-standby (EuP) mode. */
#ifndef VELM_POWER_H
#define VELM_POWER_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_POWER_SCHED_CONF "/etc/power_sched.conf"
/* The UTC offset (seconds west) with which the power-on times were last sent. */
#define VELM_POWER_SCHED_OFFSET "/etc/power_sched.offset"
#define VELM_POWER_SECTION_ON 0
#define VELM_POWER_SECTION_OFF 1
#define VELM_POWER_SECTION_ON_NAME "Power On schedule"
#define VELM_POWER_SECTION_OFF_NAME "Power Off schedule"
/* The most entries of one section that the readers take. */
#define VELM_POWER_SCHED_MAX 100

/* Fields of a packed entry (AutoPowerFieldGet, AutoPowerFieldSet). */
#define VELM_POWER_FIELD_ENABLED 0
#define VELM_POWER_FIELD_WEEKDAY 1
#define VELM_POWER_FIELD_HOUR 2
#define VELM_POWER_FIELD_MINUTE 3

/* Event codes of the power controller that the schedule uses. */
#define VELM_UART2_SCHED_ACTIVE 0x5700
#define VELM_UART2_SCHED_INACTIVE 0x5701

/* One schedule entry, 4 bytes. Weekday bits: Sunday bit 0 ... Saturday bit 6. */
typedef struct _tag_VELM_POWER_SCHED {
    uint8_t enabled;
    uint8_t weekdayMask;
    uint8_t hour;
    uint8_t minute;
} VELM_POWER_SCHED;

/* The board's power-on schedule, 308 bytes in the host's byte order; entries in UTC. */
typedef struct _tag_VELM_POWER_ON_HW {
    int32_t count;
    int32_t active;
    struct {
        uint8_t minute;
        uint8_t hour;
        uint8_t weekdayMask;
    } entries[VELM_POWER_SCHED_MAX];
} VELM_POWER_ON_HW;

/* An event code for the board, 136 bytes: at most 127 bytes of text, byte 127 always 0. */
typedef struct _tag_VELM_BIOS_EVENT_MSG {
    int32_t code;
    int32_t length;
    char szText[128];
} VELM_BIOS_EVENT_MSG;

#ifdef __cplusplus
static_assert(sizeof(VELM_POWER_SCHED) == 4, "VELM_POWER_SCHED layout");
static_assert(sizeof(VELM_POWER_ON_HW) == 308, "VELM_POWER_ON_HW layout");
static_assert(sizeof(VELM_BIOS_EVENT_MSG) == 136, "VELM_BIOS_EVENT_MSG layout");
#else
_Static_assert(sizeof(VELM_POWER_SCHED) == 4, "VELM_POWER_SCHED layout");
_Static_assert(sizeof(VELM_POWER_ON_HW) == 308, "VELM_POWER_ON_HW layout");
_Static_assert(sizeof(VELM_BIOS_EVENT_MSG) == 136, "VELM_BIOS_EVENT_MSG layout");
#endif

/* Reads up to max entries of the section (0 power-on, 1 power-off). The number read; 0
 * when the file does not exist; -1 when it cannot be opened (0x0900) or lacks the section. */
int VELMAutoPowerConfGet(int section, int max, VELM_POWER_SCHED *pEntries);
/* Replaces one section (at most 100 entries, else 0x0D00) and keeps the other. The
 * number of entries written in both, or -1. */
int VELMAutoPowerConfSet(int section, int count, const VELM_POWER_SCHED *pEntries);

/* One field of a packed entry (enabled << 24 | mask << 16 | hour << 8 | minute); -1 for
 * a field outside 0 to 3. */
int AutoPowerFieldGet(uint32_t packed, int field);
/* Stores a field into a packed entry, keeping 1, 7, 5 and 6 bits. 0 / -1 (0x0D00). */
int AutoPowerFieldSet(uint32_t *pPacked, int field, int value);
/* Writes "[name]" and one packed number a line. 0 / -1. */
int AutoPowerSectionWrite(FILE *fp, const char *szSection, int count, const VELM_POWER_SCHED *pEntries);

/* Hands the enabled power-on entries to the board. 0 / -1. */
int VELMAutoPowerOnSet(void);
/* Converts an active record's entries from local time to UTC and sends it. 0 / -1. */
int VELMAutoPowerOnHWSet(const VELM_POWER_ON_HW *pRecord);

/* Switches the low-standby mode on when no LAN port wakes on LAN and no power-on entry is
 * enabled, else off. 0 / -1 (nothing changed when the board's state or a port's setting
 * cannot be read). */
int VELMModifyEuPStatus(void);
/* Sets (on) or clears the low-standby bits of the super-I/O register. 0 / -1. */
int VELMSuperIOEuPControl(int on);

/* The number of internal LAN ports. */
int VELMInternalNetifNumGet(void);
/* 1 when Wake-on-LAN is on for the interface, else 0; -1 when the model or settings file
 * cannot be read (a null name: 0, 0x0D00). */
int VLIBNetWOLIsEnabled(const char *szIfName);

/* Passes an event code (with up to 127 bytes of text) to the power controller. 0 or the
 * board request's result; -1 on failure. */
int VELMUart2CommandWrite(int code, int length, const char *szText);
/* Sets the serial port to 9600 baud, 8 data bits, no parity, one stop bit, raw. 0 / -1. */
int Uart2Setup(int fd);
/* 1 when the model has the second serial port ("supportuart2" is "yes"); remembered. */
int VELMIsSupportUart2(void);

#ifdef __cplusplus
}
#endif

#endif
