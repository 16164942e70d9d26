// Schedule lines of the crontab: reading, checking, formatting and editing them.
#ifndef VELM_CRONTAB_INT_HPP
#define VELM_CRONTAB_INT_HPP

#include <string>

#include "velm/crontab.h"

namespace velm {

enum class ScheduleRead {
    Understood,  // a line of this family's form; the record is filled
    Foreign,     // time fields in forms this family does not write: left alone
    Error,       // this family's form, but fields missing or out of range
};

/* Reads one crontab line (without its line end). With quiet set nothing is logged. */
ScheduleRead ScheduleLineRead(const std::string &line, PVELMSCHEDULE pOut, bool quiet);

/* Checks the record as the writers require (0x0D00 and a log line when it fails) and
 * builds its crontab line. */
bool ScheduleLineBuild(const VELMSCHEDULE *pSchedule, std::string &line);

/* Under the crontab lock: appends szNewLine (appendOnly), or puts it in place of the
 * first schedule line holding szCommand that is not foreign (appended when there is
 * none), or deletes that line when szNewLine is null. Leaves the crontab with mode
 * 0644 unless only appending. 0 / -1. */
int ScheduleLineEdit(const char *szCommand, const char *szNewLine, bool appendOnly);

/* Tells the cron daemon to reload when its pid file is there; a failure is only logged. */
void CrondReload();

}  // namespace velm

#endif
