/* Stops asked for by a signal (SIGTERM, SIGHUP, SIGINT) while an update runs. The signal is
 * only noted: the run stops at its next safe point (never inside a partition's write and
 * verify) and ends as a failure of that point does, with its roll-back and clean-up. */
#ifndef UPDT_INTERRUPT_H
#define UPDT_INTERRUPT_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Notes the three signals from now on instead of ending the process; 0 or -1. */
int UPDTSignalsHold(void);
/* Puts back the handling they had before UPDTSignalsHold and forgets a noted signal. */
void UPDTSignalsRelease(void);
/* The signal noted since UPDTSignalsHold, 0 when none. */
int UPDTSignalPending(void);
/* In a child process forked by the updater: the three signals end it again, also while it
 * runs a command through UPDTSystemHeld. */
void UPDTSignalsDefaultInChild(void);
/* system() with the three signals kept pending while the command runs (system() would
 * otherwise ignore SIGINT); the result of system(). */
int UPDTSystemHeld(const char *szCmd);

#ifdef __cplusplus
}
#endif

#endif
