// Rewrites the crontab around one schedule line, under the crontab lock.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "crontab_int.hpp"
#include "services_int.hpp"
#include "vlib/fileutil.h"
#include "vlib/linefile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

/* The crontab's lines with their line ends; false on an open or read failure. */
bool ReadAll(const std::string &path, std::vector<std::string> &lines, struct stat &st,
             bool &missing)
{
    // A missing crontab counts as an empty one: the result is true with missing set, no lines
    // added and st left unfilled. Callers therefore pass a null stat pointer on when missing is
    // set. errno is read right after fopen, before another call can change it.
    vlib::FilePtr in(fopen(path.c_str(), "re"));
    missing = !in && errno == ENOENT;
    if (!in) {
        if (missing)
            return true;
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    if (fstat(fileno(in.get()), &st) != 0) {
        VLIB_ERR(VLIB_ERR_STAT);
        return false;
    }
    std::string line;
    while (vlib::ReadLine(in.get(), line))
        lines.push_back(line);
    // Tells a failed read from the end of the file. Rewriting from a partial read would drop the
    // lines that were never reached.
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    return true;
}

/* How a line holding szText reads (a line without it counts as foreign), with its text
 * without the line end. */
velm::ScheduleRead ReadHolding(const std::string &line, const char *szText, std::string &text,
                               VELMSCHEDULE &schedule)
{
    // Returns before text and schedule are touched, so they still hold the values of an earlier
    // line.
    if (!velm::CronLineHolds(line.c_str(), szText))
        return velm::ScheduleRead::Foreign;
    text = line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Callers reuse one schedule for many lines, so it is cleared to keep fields of the previous
    // line from carrying over.
    schedule = VELMSCHEDULE{};
    return velm::ScheduleLineRead(text, &schedule, true);
}

/* Index of the first line holding the command that is not foreign; -1 when none. */
long Target(const std::vector<std::string> &lines, const char *szCommand)
{
    std::string text;
    VELMSCHEDULE scratch;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Accepts every reading but Foreign, which is wider than RewriteLocked, where a line must
        // be Understood.
        if (ReadHolding(lines[i], szCommand, text, scratch) != velm::ScheduleRead::Foreign)
            return (long)i;
    }
    return -1;
}

// Copies the lines to a temporary file that Commit puts in place at the end. A target with
// szNewLine is replaced and a target without it is dropped. A target of -1 with szNewLine appends,
// and -1 with null writes the lines just as given, which is how RewriteLocked calls it.
int Rewrite(const std::string &path, const std::vector<std::string> &lines, const struct stat *pSt,
            long target, const char *szNewLine)
{
    vlib::TempRewrite tmp(path.c_str());
    if (tmp.Open(pSt) < 0)
        return -1;
    bool ok = true;
    for (size_t i = 0; ok && i < lines.size(); ++i) {
        if ((long)i != target)
            ok = vlib::WriteAll(tmp.Out(), lines[i]);
        else if (szNewLine)
            ok = vlib::WriteAll(tmp.Out(), std::string(szNewLine) + "\n");
    }
    if (ok && target < 0 && szNewLine) {
        // A last line "0 5 * * * root a" without a line end would otherwise run together with the
        // new one. back() needs a non-empty string, so no element of lines may be empty.
        bool needBreak = !lines.empty() && lines.back().back() != '\n';
        ok = vlib::WriteAll(tmp.Out(), (needBreak ? "\n" : "") + std::string(szNewLine) + "\n");
    }
    if (!ok) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return tmp.Commit();
}

// The caller must hold the crontab lock. With appendOnly the line is added without looking for an
// existing one, so the same command can appear twice.
int EditLocked(const std::string &path, const char *szCommand, const char *szNewLine,
               bool appendOnly)
{
    if (appendOnly) {
        if (VLIBCFileAddLine(path.c_str(), nullptr, szNewLine, VLIB_LINE_AFTER) < 0) {
            VLIBCLog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", VLIB_SRC_FILE,
                     __LINE__, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    std::vector<std::string> lines;
    struct stat st;
    bool missing = false;
    if (!ReadAll(path, lines, st, missing))
        return -1;
    long target = Target(lines, szCommand);
    // Removing a command that no line holds writes nothing and still succeeds.
    if (target >= 0 || szNewLine) {
        if (Rewrite(path, lines, missing ? nullptr : &st, target, szNewLine) < 0)
            return -1;
    }
    // Skipped only when there was no crontab and none was created. Otherwise the mode is set even
    // if no line changed.
    if (!missing || szNewLine)
        chmod(path.c_str(), 0644);
    return 0;
}

// Offers the understood lines holding szText to choose, then applies its edits and appended lines
// in one rewrite. The caller must hold the lock. Returns the number of lines changed, removed and
// added, 0 without touching the file when there are none, or -1.
int RewriteLocked(const std::string &path, const char *szText,
                  const std::function<void(const std::vector<velm::ScheduleLineRecord> &,
                                           velm::ScheduleLinesChange &)> &choose)
{
    std::vector<std::string> lines;
    struct stat st;
    bool missing = false;
    if (!ReadAll(path, lines, st, missing))
        return -1;
    std::vector<velm::ScheduleLineRecord> offered;
    // Runs parallel to offered: at[k] is the index in lines of offered[k].
    std::vector<size_t> at;
    velm::ScheduleLineRecord held;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (ReadHolding(lines[i], szText, held.text, held.schedule) !=
            velm::ScheduleRead::Understood)
            continue;
        offered.push_back(held);
        at.push_back(i);
    }
    velm::ScheduleLinesChange change;
    // One slot for each offered line; a slot left unset keeps its line as it is.
    change.edit.resize(offered.size());
    choose(offered, change);
    int changed = 0;
    // Bounded by both sizes because choose gets the change by reference and may resize edit.
    for (size_t k = 0; k < offered.size() && k < change.edit.size(); ++k) {
        if (!change.edit[k])
            continue;
        // A line break inside an edit would add a second crontab line. All edits and appended
        // lines are checked before Rewrite, so a bad one leaves the file unchanged.
        if (velm::HasLineBreak(change.edit[k]->c_str())) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        // An empty edit marks the line for removal by the filter below. A blank line of the file
        // is "\n", not empty, and so stays.
        lines[at[k]] = change.edit[k]->empty() ? "" : *change.edit[k] + "\n";
        ++changed;
    }
    for (const std::string &line : change.append) {
        if (velm::HasLineBreak(line.c_str())) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
    }
    if (changed == 0 && change.append.empty())
        return 0;
    std::vector<std::string> kept;
    for (const std::string &line : lines)
        if (!line.empty())
            kept.push_back(line);
    // Rewrite adds no break when called with -1 and null, so an unfinished last line is closed
    // here.
    if (!kept.empty() && kept.back().back() != '\n' && !change.append.empty())
        kept.back() += "\n";
    for (const std::string &line : change.append)
        kept.push_back(line + "\n");
    if (Rewrite(path, kept, missing ? nullptr : &st, -1, nullptr) < 0)
        return -1;
    chmod(path.c_str(), 0644);
    // One edit, one removal and two appended lines give 2 + 2 = 4.
    return changed + (int)change.append.size();
}

}  // namespace

int velm::ScheduleLinesRewrite(const char *szText,
                               const std::function<void(const std::vector<ScheduleLineRecord> &,
                                                        ScheduleLinesChange &)> &choose)
{
    if (!CronTextUsable(szText)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return Guarded(-1, [&] {
        // Taken before the read because its constructor first recovers a crontab change that was
        // cut off. It is held until the lambda returns, so reading, choose and writing share one
        // hold.
        CrontabLock lock;
        if (!lock.Held())
            return -1;
        return RewriteLocked(vlib::rooted(VELM_CRONTAB_PATH), szText, choose);
    });
}

int velm::ScheduleLineEdit(const char *szCommand, const char *szNewLine, bool appendOnly)
{
    // The command is not checked when appending, since EditLocked does not use it on that path.
    if (!appendOnly && !CronTextUsable(szCommand)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return Guarded(-1, [&] {
        CrontabLock lock;
        if (!lock.Held())
            return -1;
        return EditLocked(vlib::rooted(VELM_CRONTAB_PATH), szCommand, szNewLine, appendOnly);
    });
}

// Failures are only logged, so callers report success once the crontab is written. Without a pid
// file nothing is signalled.
void velm::CrondReload()
{
    try {
        std::string pidFile = vlib::rooted(VELM_CROND_PID_PATH);
        if (VLIBCFileExist(pidFile.c_str()) && VLIBCProcSignalByPidFile(pidFile.c_str(), SIGHUP) != 0)
            VLIBCLog(LOG_ERR, "%s (%d) Failed to hup crond", VLIB_SRC_FILE, __LINE__);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
}
