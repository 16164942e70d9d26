/* The pauses the system prescribes (seconds between polls, waits for a device) and the
 * time of day, in one place, so that tests can run them fast and count them. On the
 * appliance a pause sleeps and the clock is the system's. */
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits ulUs microseconds (not shortened by signals): the one pause the others go through. */
void PLATPauseUs(unsigned long ulUs);
/* Waits ulMs milliseconds. */
void PLATPauseMs(unsigned long ulMs);
/* Waits uSec seconds. */
void PLATPause(unsigned int uSec);
/* The time of day in seconds, as time(2). */
time_t PLATTimeNow(void);
/* The time of day in microseconds (for journals that show the holds between steps). */
unsigned long long PLATTimeNowUs(void);

/* Tests: with a virtual clock set, pauses do not sleep but move the clock on, and the
 * clock answers from tStart plus the paused time. Null-safe counters tell how many
 * pauses ran and how long they were. PLATClockReal() goes back to the real clock. */
void PLATClockVirtual(time_t tStart);
void PLATClockReal(void);
unsigned long PLATPauseCount(void);
unsigned long long PLATPauseTotalMs(void);
unsigned long long PLATPauseTotalUs(void);

#ifdef __cplusplus
}
#endif

#endif
