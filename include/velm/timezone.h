/* Time settings: single lines of the NTP daemon's /etc/ntp.conf, and the time zone,
 * kept in "timezone" of /etc/velminfo.conf, /etc/localtime (the zone's compiled rules),
 * /etc/TZ (its short rule text) and /etc/sysconfig/clock. */
#ifndef VELM_TIMEZONE_H
#define VELM_TIMEZONE_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_NTP_CONF_PATH "/etc/ntp.conf"
#define VELM_ZONEINFO_DIR "/usr/share/zoneinfo/Timezone"
#define VELM_ZONE_LIST_PATH "/usr/share/zoneinfo/Timezone/tzlist"
#define VELM_LOCALTIME_PATH "/etc/localtime"
#define VELM_TZ_PATH "/etc/TZ"
#define VELM_CLOCK_PATH "/etc/sysconfig/clock"
#define VELM_CLOCK_TMP_PATH "/etc/sysconfig/clock.tmp"

/* Replaces the first line of /etc/ntp.conf holding szText by szNewLine (appended when
 * none holds it), or deletes that line when szNewLine is null. A new line with a line
 * break is refused (0x0D00). 0 / -1. */
int VELMTimeUpdateConf(const char *szText, const char *szNewLine);

/* Copies the zone setting into szBuf and stores the size it needs (length plus one) in
 * *pcbNeed; with no buffer and size 0 only the size is reported. 0 / -1 (0x0100 when
 * cbBuf is below the size needed). */
int VELMZoneGet(char *szBuf, int cbBuf, int *pcbNeed);

/* *pIsDst = 1 when the clock file says the zone keeps daylight-saving time. 0 / -1. */
int VELMZoneIsDayLightSaving(int *pIsDst);

/* Applies the zone (a file name under the zone folder; "Kwajalein" is stored as "Fiji").
 * A name that is empty, absolute, or holds a "." or ".." component or a control
 * character is refused (0x0D00). 1 / -1. */
int VELMZoneSet(const char *szZone);

#ifdef __cplusplus
}
#endif

#endif
