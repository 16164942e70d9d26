// Schedule lines of the crontab: reading, checking, formatting and editing them.
#ifndef VELM_CRONTAB_INT_HPP
#define VELM_CRONTAB_INT_HPP

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velm/crontab.h"

namespace velm {

enum class ScheduleRead {
    Understood,  // a line of this family's form; the record is filled
    Foreign,     // time fields in forms this family does not write: left alone
    Error,       // this family's form, but fields missing or out of range
};

/* A command as a crontab line must hold it: cron ends the command at a bare '%' (the rest
 * becomes its input) and turns "\%" into '%', so every '%' is written "\%". */
std::string CronEscaped(std::string_view command);

/* A text that names crontab lines: every line holds the empty text (or one of blanks)
 * and ends in a line break, so a look-up, replacement or removal by such a text would
 * take another command's line. */
bool CronTextUsable(const char *szText);

/* True when the line holds szText as it was given or as a crontab line holds it
 * (CronEscaped): lines written before the escape was made are found too. */
bool CronLineHolds(const char *szLine, const char *szText);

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

/* A schedule line of the crontab as this family reads it: its text without the line end
 * and its schedule. */
struct ScheduleLineRecord {
    std::string text;
    VELMSCHEDULE schedule;
};

/* What becomes of the schedule lines a rewrite is given: edit[i] unset keeps line i, an
 * empty text deletes it, another text replaces it; the appended lines go at the end. */
struct ScheduleLinesChange {
    std::vector<std::optional<std::string>> edit;
    std::vector<std::string> append;
};

/* Under the crontab lock, in one rewrite: choose(lines, change) is given every schedule
 * line holding szText that this family reads (in file order, each without its line end;
 * foreign lines are never given) and says what becomes of them; every other line stays
 * byte for byte. A new line holding a line break is refused (0x0D00). The number of lines
 * deleted, replaced or appended (0 leaves the file unwritten), or -1. */
int ScheduleLinesRewrite(const char *szText,
                         const std::function<void(const std::vector<ScheduleLineRecord> &,
                                                  ScheduleLinesChange &)> &choose);

/* The crontab text without any line that holds szText (CronLineHolds), every line kept
 * ending in a line end, and then the lines given, each with its line end. */
std::string CrontabLinesReplaced(const std::string &text, const char *szText,
                                 const std::vector<std::string> &lines);

/* Tells the cron daemon to reload when its pid file is there; a failure is only logged. */
void CrondReload();

}  // namespace velm

#endif
