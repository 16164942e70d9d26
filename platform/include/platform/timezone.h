/* The time zone of the C library and of the kernel. On the appliance the C library
 * reads /etc/localtime and the kernel takes the zone from settimeofday. Under a sandbox
 * root the C library reads the rooted /etc/localtime and the kernel call is only
 * recorded, one line "minuteswest=M dsttime=D" per call in /simkernel/settimeofday. */
#ifndef PLATFORM_TIMEZONE_H
#define PLATFORM_TIMEZONE_H

#ifdef __cplusplus
extern "C" {
#endif

#define PLAT_TZ_JOURNAL "/simkernel/settimeofday"

/* Re-reads the zone of /etc/localtime (tzset). */
void PLATTimeZoneApply(void);

/* settimeofday with no time and the zone {minutesWest, dstType}. 0 / -1 (errno). */
int PLATKernelTimeZoneSet(int minutesWest, int dstType);

#ifdef __cplusplus
}
#endif

#endif
