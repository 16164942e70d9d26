/* Rows of the configuration conversion tables and the runner that walks them. */
#ifndef UPDT_STEPRUNNER_H
#define UPDT_STEPRUNNER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The start-up point at which a row belongs; CONFIG_UPDATE_ALL matches every row. */
typedef enum {
    CONFIG_UPDATE_BEFORE_NETWORK_START = 1,
    CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE = 2,
    CONFIG_UPDATE_BEFORE_SYSCTRLD_START = 3,
    CONFIG_UPDATE_BEFORE_SERVICE_START = 4,
    CONFIG_UPDATE_ALL = 5
} CONFIGUPDATEEVENT;

/* One conversion step: 0 on success, -1 on failure. */
typedef int (*CONFIGUPDATEFUNC)(void);

/* What a step changes that it cannot tell in its old form from its new one, as a short text
 * (a digest) in szState: 0, or -1 when it cannot be read. */
typedef int (*CONFIGUPDATESTATE)(char *szState, int cbState);

/* threshold 0: every build; otherwise the row runs for installed builds <= threshold.
 * A row without a step ends the table.
 * A row whose step cannot tell its old form from its new one has a name: it is kept in the
 * conversion record once its step succeeded and is not run again for the same installed
 * build. A row without one (its step converts only what is still in its old form) runs at
 * every run, whatever the record holds. A named row that cannot tell what it changed from
 * what it did not names its state: a run cut off in that step is taken as done when the state
 * differs from the one kept as the step began. */
typedef struct {
    uint32_t threshold;
    CONFIGUPDATEFUNC step;
    int event;
    const char *name;
    CONFIGUPDATESTATE state;
} CONFIGUPDATESTEP;

/* The record of the rows done for the installed build, below the system root. */
#define CONFIG_UPDATE_RECORD "/etc/velmconversion.record"

/* The installed version before the upgrade. */
typedef struct {
    int buildnumber;
    int smallfixnumber; /* -1 when the file has none, or none an int can hold (only logged) */
    int event;
} CONFIGUPDATEINFO;

/* Reads "buildnumber" and "smallfixnumber" of szVersionFile and the code of szEvent
 * (case-sensitive). 0 when filled, -1 otherwise. */
int ConfigUpdateGetOrigInfo(const char *szVersionFile, const char *szEvent,
                            CONFIGUPDATEINFO *pInfo);

/* What ConfigUpdateRunSteps gives when a named row did not run because the record of what
 * the build's conversion did is lost (damaged, and set aside beside it as
 * CONFIG_UPDATE_RECORD ".damaged", or unreadable) and its step cannot tell whether it
 * converted before: the conversion is not whole, and cannot be made whole by running again. */
#define CONFIG_UPDATE_UNDECIDED (-2)

/* Runs every eligible row in table order, but none that the conversion record holds as done
 * for buildnumber. 0 when each step that ran succeeded, -1 when at least one failed,
 * CONFIG_UPDATE_UNDECIDED (before -1) when a named row could not tell whether it ran (the
 * walk never stops early). */
int ConfigUpdateRunSteps(uint32_t buildnumber, int event, const CONFIGUPDATESTEP *pTable);

#ifdef __cplusplus
}
#endif

#endif
