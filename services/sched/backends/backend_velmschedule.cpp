// The crontab backend "velmschedule": general tasks, one section of the task file each
// (named by the task's number), and one line of /etc/crontab per enabled task that starts
// the system's task runner with the task's number.
//
// A change (create, edit, remove) holds the scheduler's lock across reading the task file,
// choosing the number, writing both task files and rewriting the crontab, so that changes
// of several processes neither share a number nor lose each other. It starts from the
// working file, or from the persistent copy when the working file is missing, and edits a
// private copy created for it alone. Both task files and the crontab then change as one
// (a change set, under the crontab lock too): a failure, or a process cut off, leaves the
// three of before or the three of after.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../sched_int.hpp"
#include "../sched_parm.hpp"
#include "backends.hpp"
#include "vlib/changeset.h"
#include "velm/crontab.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/sections.hpp"
#include "vlib/walk.hpp"

using velm::HashHolder;
using velm::ListHolder;
using velm::TaskList;

namespace {

const char kFormat[] = "%s=%s\n";
const char kEditCopyPrefix[] = "scheduled_tasks.tmp.";
/* The task files hold every task's command line: root's alone. */
const mode_t kTaskFileMode = 0600;

std::string WorkFile()
{
    return vlib::rooted(VELM_SCHED_TASK_FILE);
}

std::string PersistFile()
{
    return vlib::rooted(VELM_SCHED_TASK_FILE_PERSIST);
}

/* The persistent copy counts only as a regular file at its own path. */
bool TaskFileThere(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const std::string &path, std::string &content);
bool Install(const std::string &content, const std::string &target);

/* The working file lies in /tmp, where anyone may plant a file or a link: it counts only
 * when this system wrote it. Anything else there is set aside (logged) and the working
 * file made again from the persistent copy, under the writers' locks: a save finished
 * meanwhile would be undone by a copy read before it. A working file not there is looked
 * for again under those locks: another reader may be between setting aside what stood
 * there and installing the copy. 1 there, 0 not there, -1 on failure. */
int WorkFileState()
{
    std::string work = WorkFile();
    int state = VLIBCFileIsRootOwned(work.c_str());
    if (state > 0)
        return state;
    velm::SchedWriterLocks locks;
    if (!locks.Held())
        return -1;
    state = VLIBCFileIsRootOwned(work.c_str());
    if (state >= 0)
        return state;
    int aside = VLIBCFileRootOwnedSetAside(work.c_str());
    if (aside < 0)
        return -1;
    if (aside == 1 && TaskFileThere(PersistFile())) {
        std::string content;
        if (!ReadWhole(PersistFile(), content) || !Install(content, work)) {
            VLOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", PersistFile().c_str(),
                     work.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
    }
    return VLIBCFileIsRootOwned(work.c_str());
}

/* The file a change starts from: the working file, else the persistent copy (so that a
 * lost working file does not wipe the other tasks), else none (empty). False on failure. */
bool SourceFile(std::string &source)
{
    source.clear();
    int work = WorkFileState();
    if (work < 0)
        return false;
    if (work == 1)
        source = WorkFile();
    else if (TaskFileThere(PersistFile()))
        source = PersistFile();
    return true;
}

std::string SectionName(long id)
{
    return std::to_string(id);
}

/* The task of one section's pairs, with its next trigger time; false when it cannot be
 * read (logged). */
bool TaskFromSection(const VLIB_SZHASH *pHash, const char *szSection, VELM_SCHED_TASK *pTask)
{
    if (VELMSchedInitTaskFromHash(pTask, pHash) != 0) {
        VLOG_ERR("Init task from hash failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    // The runner finds a task by its number as a section name: a section whose "id" names
    // another number would have its crontab line run that other section's task.
    if (SectionName(pTask->id) != szSection) {
        VLOG_ERR("Section [%s] holds the number of task [%ld]", szSection, (long)pTask->id);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    // A hand-edited or damaged section may hold times no saved task has (hour 2015):
    // such a task would give cron a line it refuses and a trigger time out of form.
    if (!velm::SchedTaskTimesValid(*pTask))
        return false;
    if (VELMSchedNextTriggerTime(pTask) != 0) {
        VLOG_ERR("Failed to obtain next trigger time. id:[%ld]. [0x%04X %s:%d]", (long)pTask->id,
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return false;
    }
    return true;
}

/* The section names of a task file (none for a missing one); false on failure. */
bool SectionNames(const std::string &file, ListHolder &names)
{
    if (!names.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    return file.empty() || VLIBCFileEnumSection(file.c_str(), &names.p) >= 0;
}

/* Reads every section of a task file: the tasks the filter keeps go in front of *ppNew
 * (last section first); sections that cannot be read are named in *pUnreadable when
 * given. The number of tasks read, or -1. */
int LoadTasksFrom(const std::string &file, VELM_SCHED_TASK_FILTER filter, PVELM_SCHED_TASK *ppNew,
                  std::set<std::string> *pUnreadable)
{
    ListHolder names(1024);
    if (!SectionNames(file, names))
        return -1;
    // Read in one pass: reading each section on its own would read the file once per task.
    std::map<std::string, vlib::HashHolder> sections;
    bool read = vlib::FileSectionsRead(file.c_str(), 1024, sections) == 0;
    const vlib::HashHolder none(1024);
    int count = 0;
    for (int i = 0; i < names.p->nItem; ++i) {
        const char *name = VLIBCSzListGet(names.p, i);
        auto found = sections.find(name);
        const VLIB_SZHASH *pairs = found != sections.end() ? found->second.p : none.p;
        if (!read || !pairs) {
            VLOG_ERR("Get section [%s] from [%s] failed. [0x%04X %s:%d]", name, file.c_str(),
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            if (pUnreadable)
                pUnreadable->insert(name);
            continue;
        }
        PVELM_SCHED_TASK task = velm::SchedTaskRecordNew();
        if (!task) {
            VLOG_ERR("malloc VELM_SCHED_TASK failed. key:[%s]", name);
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        if (!TaskFromSection(pairs, name, task)) {
            velm::SchedTaskRecordRelease(task);
            if (pUnreadable)
                pUnreadable->insert(name);
            continue;
        }
        if (filter && filter(task) == 0) {
            velm::SchedTaskRecordRelease(task);
            continue;
        }
        task->backend = VELM_SCHED_BACKEND_SCHEDULE;
        task->next = *ppNew;
        *ppNew = task;
        ++count;
    }
    velm::SchedTaskRecordsKeep((size_t)count);
    return count;
}

/* The same for the working file. */
int LoadTasks(VELM_SCHED_TASK_FILTER filter, PVELM_SCHED_TASK *ppNew,
              std::set<std::string> *pUnreadable)
{
    int there = WorkFileState();
    if (there <= 0)
        return there;
    return LoadTasksFrom(WorkFile(), filter, ppNew, pUnreadable);
}

int velmschedule_list_get(PVELM_SCHED_TASK *pTaskList, VELM_SCHED_TASK_FILTER filter)
{
    VLIB_CHECK_ARG(((void *)0) != pTaskList, -1);
    TaskList fresh;
    int count = velm::Guarded(-1, [&] { return LoadTasks(filter, &fresh.head, nullptr); });
    if (count <= 0)
        return count;
    PVELM_SCHED_TASK *tail = pTaskList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = fresh.head;
    fresh.head = nullptr;
    return count;
}

int velmschedule_id_cmp(const void *a, const void *b)
{
    long x = *static_cast<const long *>(a), y = *static_cast<const long *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

/* The task numbers of a task file's sections: every section counts, also one that cannot
 * be read, so that its number is never given to another task. */
int StoredIds(const std::string &file, std::vector<long> &ids)
{
    ListHolder names(1024);
    if (!SectionNames(file, names))
        return -1;
    for (int i = 0; i < names.p->nItem; ++i) {
        const char *name = VLIBCSzListGet(names.p, i);
        char *end = nullptr;
        long id = strtol(name, &end, 10);
        if (end != name && *end == '\0' && id > 0)
            ids.push_back(id);
    }
    return 0;
}

/* The smallest free number: 1 when it is free, else the first gap, else the largest + 1. */
int velmschedule_next_id_get(long *pID)
{
    VLIB_CHECK_ARG(((void *)0) != pID, -1);
    return velm::Guarded(-1, [&] {
        std::vector<long> ids;
        std::string source;
        if (!SourceFile(source) || StoredIds(source, ids) != 0)
            return -1;
        if (ids.empty() || (qsort(ids.data(), ids.size(), sizeof(long), velmschedule_id_cmp),
                            ids.front() >= 2)) {
            *pID = 1;
            return 0;
        }
        for (size_t i = 0; i + 1 < ids.size(); ++i) {
            if (ids[i] + 1 < ids[i + 1]) {
                *pID = ids[i] + 1;
                return 0;
            }
        }
        *pID = ids.back() + 1;
        return 0;
    });
}

bool ReadWhole(const std::string &path, std::string &content)
{
    vlib::FilePtr in(fopen(path.c_str(), "r"));
    if (!in) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in.get())) > 0)
        content.append(buf, n);
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    return true;
}

/* Replaces target by a synced temporary file of its folder holding content, readable by
 * its owner only (kTaskFileMode). */
bool Install(const std::string &content, const std::string &target)
{
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        st = {};
        st.st_uid = geteuid();
        st.st_gid = getegid();
    }
    st.st_mode = S_IFREG | kTaskFileMode;
    vlib::TempRewrite tmp(target.c_str());
    if (tmp.Open(&st) != 0)
        return false;
    if (!vlib::WriteAll(tmp.Out(), content)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    return tmp.Commit() == 0;
}

/* A private edit copy of the source, created for this change alone in a private folder of
 * this process in /tmp (its rewrites made beside it there); removed with the folder when the
 * change ends, and the folder of a change that was killed by the next change. */
class EditCopy {
public:
    bool Create(const std::string &source)
    {
        std::string content;
        if (!source.empty() && !ReadWhole(source, content)) {
            VLOG_ERR("Copy sched conf failed. [%s] -> [/tmp/%sXXXXXX] [0x%04X %s:%d]", source.c_str(),
                     kEditCopyPrefix, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return false;
        }
        if (scratch_.Make(kEditCopyPrefix) != 0) {
            VLOG_ERR("VLIBCFileTouch [/tmp/%sXXXXXX] failed. [0x%04X %s:%d]", kEditCopyPrefix,
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return false;
        }
        path_ = scratch_.PathOf("scheduled_tasks");
        int fd = openat(scratch_.Fd(), "scheduled_tasks",
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!fp && fd >= 0)
            close(fd);
        bool ok = fp && vlib::WriteAll(fp, content);
        ok = fp && fclose(fp) == 0 && ok;
        if (!ok) {
            VLIB_ERR(VLIB_ERR_WRITE);
            VLOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", source.c_str(),
                     path_.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        }
        return ok;
    }
    const std::string &Path() const { return path_; }

private:
    vlib::Scratch scratch_;
    std::string path_;
};

/* The task file's reader trims blanks and one pair of double quotes off a value: a value
 * with a blank at either end is written in quotes, which the reader takes off again. A
 * value in quotes is written as it is: the conversion steps store texts in quotes for the
 * reader to take them off. */
bool QuoteWhereTrimmed(PVLIB_SZHASH *ppHash)
{
    ListHolder keys(1024);
    if (!keys.p || VLIBCSzHashEnumKey(*ppHash, &keys.p) < 0)
        return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (int i = 0; i < keys.p->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.p, i);
        std::string value = VLIBCSzHashGetValue(*ppHash, key);
        if (value.empty() || !(blank(value.front()) || blank(value.back())))
            continue;
        if (VLIBCSzHashSetValue(ppHash, key, ("\"" + value + "\"").c_str()) < 0)
            return false;
    }
    return true;
}

int WriteSection(const std::string &copy, const std::string &section, const VELM_SCHED_TASK *pTask)
{
    HashHolder hash(4096);
    if (!hash.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("VLIBCSzHashAlloc failed.[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (VELMSchedInitHashFromTask(&hash.p, pTask) != 0 || !QuoteWhereTrimmed(&hash.p)) {
        VLOG_ERR("Init hash from task failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    int r = VLIBCFileSetSection(copy.c_str(), section.c_str(), nullptr, hash.p, kFormat);
    if (r < 0) {
        VLOG_ERR("Save section [%s] to [%s] failed. [0x%04X %s:%d]", section.c_str(), copy.c_str(),
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (r == 0 && VLIBCFileAddSection(copy.c_str(), section.c_str(), hash.p, kFormat) < 0) {
        VLOG_ERR("Add section [%s] to [%s] failed. [0x%04X %s:%d]", section.c_str(), copy.c_str(),
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

/* Writes (with a task) or removes (without) the task's section in the edit copy made of
 * the task file; the caller holds the scheduler's lock. 1 written or removed, 0 nothing
 * to remove, -1. */
int velmschedule_set_by_id(long id, const VELM_SCHED_TASK *pTask, EditCopy &copy)
{
    std::string section = SectionName(id);
    std::string source;
    if (!SourceFile(source))
        return -1;
    if (!pTask && source.empty())
        return 0;
    if (!copy.Create(source))
        return -1;
    if (pTask) {
        if (WriteSection(copy.Path(), section, pTask) != 0)
            return -1;
    } else {
        int r = VLIBCFileRemoveSection(copy.Path().c_str(), section.c_str());
        if (r == 0)
            return 0;
        if (r < 0) {
            VLOG_ERR("VLIBCFileRemoveSection [%s] from [%s] failed.[0x%04X %s:%d]",
                     section.c_str(), copy.Path().c_str(), VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return -1;
        }
    }
    return 1;
}

std::string Join(const std::vector<unsigned> &values, size_t cbMax)
{
    std::string out;
    for (unsigned v : values) {
        std::string piece = (out.empty() ? "" : ",") + std::to_string(v);
        if (out.size() + piece.size() > cbMax)
            break;
        out += piece;
    }
    return out;
}

/* The task's crontab line (without its line end); false for a weekly task without week
 * days, whose empty weekday field would shift the line's columns. */
bool velmschedule_to_cronline(const VELM_SCHED_TASK &task, std::string &line)
{
    char buf[8192];
    std::string hours = task.repeatHour == 0 ? std::to_string(task.runHour)
                                             : Join(velm::SchedRunHours(task), 127);
    int n = snprintf(buf, sizeof(buf), "%u\t%s\t", task.runMin, hours.c_str());
    std::vector<unsigned> days;
    switch (task.type) {
    case VELM_SCHED_TYPE_ONCE:
    case VELM_SCHED_TYPE_YEARLY:
        n += snprintf(buf + n, sizeof(buf) - (size_t)n, "%u\t%u\t*\t", task.startDay,
                      task.startMonth);
        break;
    case VELM_SCHED_TYPE_MONTHLY:
        n += snprintf(buf + n, sizeof(buf) - (size_t)n, "%u\t*\t*\t", task.startDay);
        break;
    case VELM_SCHED_TYPE_WEEKLY:
        for (unsigned d = 0; d < 7 && task.szWeek[d]; ++d) {
            if (task.szWeek[d] != '0')
                days.push_back(d);
        }
        if (days.empty())
            return false;
        n += snprintf(buf + n, sizeof(buf) - (size_t)n, "*\t*\t%s\t", Join(days, 15).c_str());
        break;
    default:
        n += snprintf(buf + n, sizeof(buf) - (size_t)n, "*\t*\t*\t");
        break;
    }
    snprintf(buf + n, sizeof(buf) - (size_t)n, "root\t%s --run id=%ld", VELM_SCHED_TASK_RUNNER,
             (long)task.id);
    line = buf;
    return true;
}

/* The task number a crontab line of this backend starts, or "" for none. */
std::string LineTaskId(const std::string &line)
{
    std::string key = std::string(VELM_SCHED_TASK_RUNNER) + " --run id=";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string();
    size_t from = at + key.size(), to = from;
    while (to < line.size() && line[to] >= '0' && line[to] <= '9')
        ++to;
    return line.substr(from, to - from);
}

/* Every task line has cron start the runner in /tmp as root, where any user may make a
 * file: a line is written only while the runner there is a file of this system (root's,
 * regular, of one name, closed to group and others writing), which no other user can
 * replace in the sticky folder, or while nothing is there: the system installs the runner
 * at every start (and a conversion step may save its tasks before), so a missing runner
 * stops no task (logged). Anything else there is another user's, and no line is written
 * (logged; 0x0300 another's file or a link, 0x2700 the look-up failed). */
bool RunnerUsable()
{
    std::string runner = vlib::rooted(VELM_SCHED_TASK_RUNNER);
    int state = VLIBCFileIsRootOwned(runner.c_str());
    if (state == 1)
        return true;
    if (state == 0) {
        VLOG(LOG_WARNING, "The task runner [%s] is missing: cron starts it once the system installs it.",
             runner.c_str());
        return true;
    }
    VLOG_ERR("The task runner [%s] is not this system's: no task line is written. "
             "[0x%04X %s:%d]",
             runner.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    return false;
}

/* The new text of /etc/crontab (the caller holds its lock), with the status of the old
 * file: other programs' lines first, in their order, then the lines of the enabled tasks
 * by number. A line of a task whose section cannot be read stays, so that a damaged
 * section does not silently stop the task. While another user's object stands at the
 * runner's name the task lines all go (the tasks keep their sections, and the first sync
 * once the runner is this system's again writes them) and runnerUsable is false, the error
 * record set. 0 / -1. */
int CrontabText(const VELM_SCHED_TASK *pSorted, const std::set<std::string> &unreadable,
                std::string &text, struct stat &st, bool &runnerUsable)
{
    std::string path = vlib::rooted(VELM_CRONTAB_PATH);
    vlib::FilePtr in(fopen(path.c_str(), "r"));
    if (!in) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (fstat(fileno(in.get()), &st) != 0) {
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::vector<std::pair<long, std::string>> taskLines;
    std::string line;
    text.clear();
    while (vlib::ReadLine(in.get(), line)) {
        if (line.find(VELM_SCHED_TASK_RUNNER) == std::string::npos)
            text += line.back() == '\n' ? line : line + "\n";
        else if (unreadable.count(LineTaskId(line)))
            taskLines.emplace_back(atol(LineTaskId(line).c_str()),
                                   line.back() == '\n' ? line : line + "\n");
    }
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    for (const VELM_SCHED_TASK *t = pSorted; t; t = t->next) {
        std::string cron;
        if (t->state == VELM_SCHED_STATE_ENABLED && velmschedule_to_cronline(*t, cron))
            taskLines.emplace_back((long)t->id, cron + "\n");
    }
    runnerUsable = taskLines.empty() || RunnerUsable();
    if (!runnerUsable)
        taskLines.clear();
    std::stable_sort(taskLines.begin(), taskLines.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &taskLine : taskLines)
        text += taskLine.second;
    return 0;
}

/* Replaces /etc/crontab by text with the old file's owner and mode (the caller holds its
 * lock). A rewrite that succeeds leaves the error record as it was. 0 / -1. */
int CrontabPut(const std::string &text, const struct stat &st)
{
    vlib::TempRewrite tmp(vlib::rooted(VELM_CRONTAB_PATH).c_str());
    if (tmp.Open(&st) != 0)
        return -1;
    if (!vlib::WriteAll(tmp.Out(), text)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return tmp.Commit();
}

/* The crontab of the tasks, sorted (the caller holds the crontab lock): rewritten, and -1
 * when the runner is another user's (its task lines gone). */
int RewriteCrontab(const VELM_SCHED_TASK *pSorted, const std::set<std::string> &unreadable)
{
    std::string text;
    struct stat st;
    bool runnerUsable = false;
    if (CrontabText(pSorted, unreadable, text, st, runnerUsable) != 0 || CrontabPut(text, st) != 0)
        return -1;
    return runnerUsable ? 0 : -1;
}

/* The tasks of a task file, sorted by number, with the sections that cannot be read. */
int SortedTasks(const std::string *pFile, TaskList &tasks, std::set<std::string> &unreadable)
{
    int n = pFile ? LoadTasksFrom(*pFile, nullptr, &tasks.head, &unreadable)
                  : LoadTasks(nullptr, &tasks.head, &unreadable);
    if (n < 0) {
        VLOG_ERR("get task list failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (VELMSchedTaskListSort(&tasks.head, "id", VELM_SCHED_SORT_ASC) != 0) {
        VLOG_ERR("failed to sort task list. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

/* The cron daemon is told with the number of its pid file; no shell reads the file. */
void HupCrond()
{
    std::string pidFile = vlib::rooted(VELM_CROND_PID_PATH);
    if (VLIBCFileExist(pidFile.c_str()) && VLIBCProcSignalByPidFile(pidFile.c_str(), SIGHUP) != 0)
        VLOG_ERR("Failed to hup crond.");
}

/* The task list is read only under the crontab lock, whose taking first finishes a change
 * cut off: read before, it would be the cut-off change's, written back over the one the
 * lock put back. The scheduler's lock comes first, in the order every change takes them:
 * the reading may repair the working file. */
int SyncBody()
{
    velm::SchedWriterLocks locks;
    const bool held = locks.Held();
    TaskList tasks;
    std::set<std::string> unreadable;
    if (held && SortedTasks(nullptr, tasks, unreadable) != 0)
        return -1;
    if (!held || RewriteCrontab(tasks.head, unreadable) != 0) {
        VLOG_ERR("sync task list failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    HupCrond();
    return 0;
}

int velmschedule_sync(void)
{
    return velm::Guarded(-1, SyncBody);
}

/* A link at a task file's name was never a task file: it goes, never followed, and the
 * file is made anew (anything else there fails the change). False when it cannot go. */
bool NoLinkAt(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

/* Puts the edited task file in place of both task files and the crontab of its tasks in
 * place of the old one, as one change; the caller holds the scheduler's lock and the
 * crontab lock. With another user's object at the runner's name nothing is stored and
 * the crontab's task lines go. 0 / -1. */
int StoreTogether(const EditCopy &copy)
{
    std::string content;
    TaskList tasks;
    std::set<std::string> unreadable;
    if (!ReadWhole(copy.Path(), content) || SortedTasks(&copy.Path(), tasks, unreadable) != 0)
        return -1;
    std::string tab;
    struct stat st;
    bool runnerUsable = false;
    if (CrontabText(tasks.head, unreadable, tab, st, runnerUsable) != 0)
        return -1;
    if (!runnerUsable) {
        const int code = VLIBCErrGet(), line = VLIBCErrLineGet();
        const char *file = VLIBCErrFileGet();
        TaskList stored;
        std::set<std::string> storedUnreadable;
        if (SortedTasks(nullptr, stored, storedUnreadable) == 0)
            RewriteCrontab(stored.head, storedUnreadable);
        VLIBCErrSetEx(code, file, line);
        return -1;
    }
    VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(vlib::rooted(velm::kCrontabJournal).c_str(), 0, 0);
    if (!pSet)
        return -1;
    for (const std::string &target : {PersistFile(), WorkFile()}) {
        if (!NoLinkAt(target) ||
            VLIBCChangeSetStage(pSet, target.c_str(), content.data(), content.size(), kTaskFileMode) != 0) {
            VLOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", copy.Path().c_str(),
                     target.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            VLIBCChangeSetAbort(pSet);
            return -1;
        }
    }
    const std::string crontab = vlib::rooted(VELM_CRONTAB_PATH);
    if (VLIBCChangeSetStage(pSet, crontab.c_str(), tab.data(), tab.size(), -1) != 0) {
        VLIBCChangeSetAbort(pSet);
        return -1;
    }
    return VLIBCChangeSetCommit(pSet);
}

/* Writes (with a task) or removes (without) the task of number id and syncs when
 * something changed; the caller holds the scheduler's lock. The result of set_by_id. */
int StoreAndSync(long id, const VELM_SCHED_TASK *pTask)
{
    EditCopy copy;
    int r = velmschedule_set_by_id(id, pTask, copy);
    if (r < 0) {
        VLOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", id, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (r == 0)
        return 0;
    if (StoreTogether(copy) != 0) {
        VLOG_ERR("sync crontab failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    HupCrond();
    return r;
}

/* Runs a change under the scheduler's lock and the crontab lock, after checking the
 * task's times and week when given. The crontab lock comes before the change reads the
 * task file: its taking puts back a change cut off, which an edit copy made before would
 * carry into this change. An enabled task is neither stored nor given a line while the
 * runner is another user's: the crontab's task lines go instead (the sync drops them) and
 * the save fails with the runner's code. */
template <typename Fn>
int UnderLock(const VELM_SCHED_TASK *pTask, Fn change)
{
    if (pTask && (!velm::SchedTaskTimesValid(*pTask) || !velm::SchedWeekValid(*pTask, false)))
        return -1;
    return velm::Guarded(-1, [&] {
        velm::SchedWriterLocks locks;
        if (!locks.Held())
            return -1;
        if (pTask && pTask->state == VELM_SCHED_STATE_ENABLED && !RunnerUsable()) {
            velmschedule_sync();
            return -1;
        }
        return change();
    });
}

int velmschedule_create(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    return UnderLock(pTask, [&] {
        long id = 0;
        if (velmschedule_next_id_get(&id) != 0)
            return -1;
        if (pTask->szName[0] == '\0')
            snprintf(pTask->szName, sizeof(pTask->szName), "Task %ld", id);
        pTask->id = (int32_t)id;
        return StoreAndSync(id, pTask) < 0 ? -1 : 0;
    });
}

int velmschedule_edit(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    return UnderLock(pTask, [&] { return StoreAndSync(pTask->id, pTask) < 0 ? -1 : 0; });
}

int velmschedule_remove(int id)
{
    return UnderLock(nullptr, [&] { return StoreAndSync(id, nullptr); });
}

/* The default task, named after the number a new task would receive: counted once the
 * crontab lock has finished a change cut off, whose number may go back to being free. */
int DefaultBody(PVELM_SCHED_TASK pTask)
{
    long next = 0;
    velm::SchedWriterLocks locks;
    if (!locks.Held() || velmschedule_next_id_get(&next) != 0) {
        VLOG_ERR("Get next id failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return velm::SchedTaskDefaultFill(pTask, ("Task " + std::to_string(next)).c_str(), "");
}

int velmschedule_get_default(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    return velm::Guarded(-1, [&] { return DefaultBody(pTask); });
}

int GetByIdBody(int id, PVELM_SCHED_TASK pTask)
{
    pTask->state = VELM_SCHED_STATE_NOT_EXISTED;
    pTask->backend = VELM_SCHED_BACKEND_SCHEDULE;
    std::string file = WorkFile();
    int there = WorkFileState();
    if (there <= 0)
        return there;
    std::string section = SectionName(id);
    HashHolder hash(1024);
    int n = hash.p ? VLIBCFileGetSection(file.c_str(), section.c_str(), &hash.p) : -1;
    if (n < 0) {
        VLOG_ERR("Get section [%s] from [%s] failed. [0x%04X %s:%d]", section.c_str(),
                 file.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (n == 0)
        return 0;
    return TaskFromSection(hash.p, section.c_str(), pTask) ? 1 : -1;
}

int velmschedule_get_by_id(int id, PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    return velm::Guarded(-1, [&] { return GetByIdBody(id, pTask); });
}

int velmschedule_run(PVELM_SCHED_TASK pTask, int *pStatusCode, char *szComment, int cbComment)
{
    if (!velm::SchedRunArgsValid(pTask, pStatusCode, szComment, cbComment))
        return -1;
    velm::SchedPowerOnFollow();
    return velm::Guarded(-1, [&] {
        return velm::SchedRunNow({"/bin/sh", "-c", pTask->szCmd}, pStatusCode, szComment,
                                 cbComment);
    });
}

const VELM_SCHED_BACKEND kOperations = {
    0,
    "velmschedule",
    velmschedule_sync,
    velmschedule_create,
    velmschedule_edit,
    velmschedule_remove,
    velmschedule_get_default,
    nullptr,  // any id may be this backend's
    velmschedule_get_by_id,
    velmschedule_run,
    velmschedule_list_get,
};

}  // namespace

void velm::SchedWorkFileFromPersist()
{
    try {
        const std::string persist = PersistFile();
        std::string content;
        if (!TaskFileThere(persist) || (ReadWhole(persist, content) && Install(content, WorkFile())))
            return;
        VLOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", persist.c_str(), WorkFile().c_str(),
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    } catch (const std::bad_alloc &) {
        VLOG_ERR("Copy sched conf failed: out of memory");
    }
}

int velmschedule_init(const char *szName, VELM_SCHED_BACKEND *pBackend)
{
    return velm::SchedBackendFill(szName, pBackend, kOperations);
}
