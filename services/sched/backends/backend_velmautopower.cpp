// The power-schedule backend "velmautopower": the entries of the power schedule (a
// power-on and a power-off section) shown as tasks. A task's number is computed from its
// entry's content; a change rewrites the section and applies the whole schedule again:
// the power-on entries to the board, the power-off entries as crontab lines that start
// the power-off feasibility check. The schedule file and the crontab change as one (a
// change set under the crontab lock): a failure, the board's included, or a process cut
// off leaves both of before or both of after.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../sched_int.hpp"
#include "backends.hpp"
#include "crontab/crontab_int.hpp"
#include "power/power_int.hpp"
#include "velm/crontab.h"
#include "velm/power.h"
#include "vlib/changeset.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

using velm::TaskList;

namespace {

const long kKindUnit = 10000000;
const char kPowerOffApp[] = "poweroff";

long velmautopower_get_from_psched(const VELM_POWER_SCHED *pSched, int powerOff)
{
    if (!pSched)
        return -1;
    return (powerOff ? 8 : 6) * kKindUnit + (long)pSched->enabled * kKindUnit +
           (long)pSched->weekdayMask * 10000 + (long)pSched->hour * 100 + pSched->minute;
}

/* 1 when the number is this backend's (its entry and section then set when asked). */
int velmautopower_id_parse(long id, VELM_POWER_SCHED *pSched, int *pPowerOff)
{
    long kind = id / kKindUnit;
    if (id < 0 || kind < 6 || kind > 9)
        return 0;
    if (pSched) {
        pSched->enabled = (kind == 7 || kind == 9) ? 1 : 0;
        pSched->weekdayMask = (uint8_t)((id / 10000) % 1000);
        pSched->hour = (uint8_t)((id / 100) % 100);
        pSched->minute = (uint8_t)(id % 100);
    }
    if (pPowerOff)
        *pPowerOff = kind >= 8;
    return 1;
}

int velmautopower_is_own_id(int id)
{
    return velmautopower_id_parse(id, nullptr, nullptr);
}

int velmautopower_task_from_psched(PVELM_SCHED_TASK pTask, const VELM_POWER_SCHED *pSched,
                                   int powerOff)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    VLIB_CHECK_ARG(NULL != pSched, -1);
    pTask->state = pSched->enabled == 1 ? VELM_SCHED_STATE_ENABLED : VELM_SCHED_STATE_DISABLED;
    for (int i = 0; i < 7; ++i)
        pTask->szWeek[i] = (pSched->weekdayMask & (1 << i)) ? '1' : '0';
    pTask->szWeek[7] = '\0';
    pTask->type = pSched->weekdayMask == VELM_SCHEDULE_EVERY_DAY ? VELM_SCHED_TYPE_DAILY
                                                                 : VELM_SCHED_TYPE_WEEKLY;
    pTask->runHour = pTask->lastWorkHour = pSched->hour;
    pTask->runMin = pSched->minute;
    pTask->repeatHour = 0;
    pTask->canEditOwner = pTask->canEditName = 0;
    pTask->listable = pTask->canRunAppSameTime = pTask->canRunTaskSameTime = 1;
    pTask->canRunFromUI = powerOff ? 1 : 0;
    snprintf(pTask->szApp, sizeof(pTask->szApp), "VELM.TWK.TaskScheduler.AutoPower");
    snprintf(pTask->szAppArgs, sizeof(pTask->szAppArgs), "power%s", powerOff ? "off" : "on");
    snprintf(pTask->szAppName, sizeof(pTask->szAppName), "#schedule:power_on_off#");
    snprintf(pTask->szAction, sizeof(pTask->szAction), "%s",
             powerOff ? "#schedule:power_off#" : "#schedule:power_on#");
    pTask->backend = VELM_SCHED_BACKEND_AUTOPOWER;
    if (VELMSchedNextTriggerTime(pTask) != 0) {
        VLOG_ERR("Failed to obtain next trigger time. id:[%ld]. [0x%04X %s:%d]", (long)pTask->id,
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

int velmautopower_psched_from_task(VELM_POWER_SCHED *pSched, const VELM_SCHED_TASK *pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pSched, -1);
    VLIB_CHECK_ARG(NULL != pTask, -1);
    pSched->enabled = pTask->state == VELM_SCHED_STATE_ENABLED ? 1 : 0;
    pSched->weekdayMask = 0;
    for (int i = 0; i < 7 && pTask->szWeek[i]; ++i) {
        if (pTask->szWeek[i] != '0')
            pSched->weekdayMask |= (uint8_t)(1 << i);
    }
    pSched->hour = (uint8_t)pTask->runHour;
    pSched->minute = (uint8_t)pTask->runMin;
    return 0;
}

int ReadSection(int section, VELM_POWER_SCHED *pEntries)
{
    int n = VELMAutoPowerConfGet(section, VELM_POWER_SCHED_MAX, pEntries);
    if (n < 0)
        VLOG_ERR("Get auto poweron conf failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
    return n;
}

int velmautopower_get_default(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    return velm::Guarded(-1, [&] {
        return velm::SchedTaskDefaultFill(pTask, "Power", "#schedule:power_on_off#");
    });
}

/* A task of one entry: the default task with the entry's form on top. */
int EntryTask(PVELM_SCHED_TASK pTask, const VELM_POWER_SCHED &entry, int powerOff, const char *szName)
{
    if (velmautopower_get_default(pTask) != 0) {
        VLOG_ERR("Get default failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    snprintf(pTask->szName, sizeof(pTask->szName), "%s", szName);
    pTask->id = (int32_t)velmautopower_get_from_psched(&entry, powerOff);
    return velmautopower_task_from_psched(pTask, &entry, powerOff);
}

int ListBody(PVELM_SCHED_TASK *pTaskList, VELM_SCHED_TASK_FILTER filter)
{
    TaskList fresh;
    int count = 0;
    for (int section : {VELM_POWER_SECTION_ON, VELM_POWER_SECTION_OFF}) {
        VELM_POWER_SCHED entries[VELM_POWER_SCHED_MAX];
        int n = ReadSection(section, entries);
        if (n < 0)
            return -1;
        for (int k = 0; k < n; ++k) {
            PVELM_SCHED_TASK task = velm::SchedTaskRecordNew();
            if (!task) {
                VLOG_ERR("malloc VELM_SCHED_TASK failed.");
                VLIB_ERR(VLIB_ERR_NO_MEMORY);
                return -1;
            }
            std::string name = std::string("Power") + (section ? "Off" : "On") + " task " +
                               std::to_string(k);
            if (EntryTask(task, entries[k], section, name.c_str()) != 0) {
                VLOG_ERR("Get task from Power schedule failed. ");
                velm::SchedTaskRecordRelease(task);
                return -1;
            }
            if (filter && filter(task) == 0) {
                velm::SchedTaskRecordRelease(task);
                continue;
            }
            task->next = fresh.head;
            fresh.head = task;
            ++count;
        }
    }
    if (count > 0) {
        PVELM_SCHED_TASK *tail = pTaskList;
        while (*tail)
            tail = &(*tail)->next;
        *tail = fresh.head;
        fresh.head = nullptr;
    }
    return count;
}

int velmautopower_list_get(PVELM_SCHED_TASK *pTaskList, VELM_SCHED_TASK_FILTER filter)
{
    VLIB_CHECK_ARG(((void *)0) != pTaskList, -1);
    return velm::Guarded(-1, [&] { return ListBody(pTaskList, filter); });
}

/* The section of a number, read, with the position of the entry of that number. */
struct SectionOf {
    int powerOff = 0;
    int n = 0;
    int found = -1;
    VELM_POWER_SCHED entries[VELM_POWER_SCHED_MAX];
};

/* 1 read, 0 not this backend's number, -1. */
int ReadSectionOf(long id, SectionOf &s)
{
    if (!velmautopower_id_parse(id, nullptr, &s.powerOff))
        return 0;
    s.n = ReadSection(s.powerOff, s.entries);
    if (s.n < 0)
        return -1;
    for (int i = 0; i < s.n && s.found < 0; ++i) {
        if (velmautopower_get_from_psched(&s.entries[i], s.powerOff) == id)
            s.found = i;
    }
    return 1;
}

int velmautopower_get_by_id(int id, PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    pTask->backend = VELM_SCHED_BACKEND_AUTOPOWER;
    SectionOf s;
    int r = ReadSectionOf(id, s);
    if (r <= 0 || s.found < 0)
        return r < 0 ? -1 : 0;
    std::string name =
        std::string("Power") + (s.powerOff ? "off" : "on") + " " + std::to_string(s.found);
    if (EntryTask(pTask, s.entries[s.found], s.powerOff, name.c_str()) != 0) {
        VLOG_ERR("Get task from Power schedule failed. id:[%ld]", (long)id);
        return -1;
    }
    return 1;
}

/* Replaces (with a task) or takes out (without) the entry of number id in its section as
 * read into s; an entry added to a full section is refused, and with mustStand (an edit)
 * an entry no longer there (0x2000). 1 changed, 0 nothing to do, -1. */
int velmautopower_set_by_id(long id, const VELM_SCHED_TASK *pTask, SectionOf &s, bool mustStand)
{
    int r = ReadSectionOf(id, s);
    if (r <= 0)
        return r;
    if (mustStand && s.found < 0) {
        VLOG_ERR("Power task [%ld] is no longer stored", id);
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    if (pTask) {
        VELM_POWER_SCHED entry;
        if (velmautopower_psched_from_task(&entry, pTask) != 0) {
            VLOG_ERR("Convert to autopower schedule failed. ");
            return -1;
        }
        if (s.found < 0 && s.n >= VELM_POWER_SCHED_MAX) {
            VLOG_ERR("Power schedule section %d is full: %d entries", s.powerOff, s.n);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        s.entries[s.found >= 0 ? s.found : s.n++] = entry;
    } else {
        if (s.found < 0)
            return 0;
        memmove(&s.entries[s.found], &s.entries[s.found + 1],
                sizeof(s.entries[0]) * (size_t)(s.n - s.found - 1));
        --s.n;
    }
    return 1;
}

/* The crontab's text with the feasibility-check lines of the power-off entries in place
 * of the old ones: one per enabled entry that has a week day (a line without one would
 * have an empty weekday field). The caller holds the crontab lock. 0 / -1. */
int PowerOffCrontab(const VELM_POWER_SCHED *pEntries, int n, std::string &text)
{
    std::string old;
    if (!velm::FileText(vlib::rooted(VELM_CRONTAB_PATH), old)) {
        VLIB_ERR(VLIB_ERR_READ);
        VLOG_ERR("Failed to remove line in crontab (0x%x)", VLIBCErrGet());
        return -1;
    }
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
        if (pEntries[i].enabled == 0 || (pEntries[i].weekdayMask & VELM_SCHEDULE_EVERY_DAY) == 0)
            continue;
        VELMSCHEDULE s = {};
        s.weekdayMask = pEntries[i].weekdayMask;
        s.startHour = s.lastHour = pEntries[i].hour;
        s.hourInterval = 0;
        s.minute = pEntries[i].minute;
        snprintf(s.szCommand, sizeof(s.szCommand), "%s", VELM_SCHED_POWEROFF_CHECK);
        std::string line;
        if (!velm::ScheduleLineBuild(&s, line)) {
            VLOG_ERR("VELMScheduleSet Error %d", VLIBCErrGet());
            return -1;
        }
        lines.push_back(line);
    }
    text = velm::CrontabLinesReplaced(old, VELM_SCHED_POWEROFF_CHECK, lines);
    return 0;
}

/* The power-off crontab lines, in one rewrite of the crontab; the caller holds its lock. */
int PowerOffLines(const VELM_POWER_SCHED *pEntries, int n)
{
    std::string text;
    if (PowerOffCrontab(pEntries, n, text) != 0)
        return -1;
    const std::string crontab = vlib::rooted(VELM_CRONTAB_PATH);
    if (vlib::ReplaceFile(crontab.c_str(), text) != 0)
        return -1;
    chmod(crontab.c_str(), 0644);
    velm::CrondReload();
    return 0;
}

/* The schedule is read only under the crontab lock, whose taking first puts back a change
 * cut off: read before, the cut-off schedule's lines would be written beside the file put
 * back, and its times sent to the board. */
int SyncLocked()
{
    if (VELMAutoPowerOnSet() != 0) {
        VLOG_ERR("set auto poweron failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    VELM_POWER_SCHED entries[VELM_POWER_SCHED_MAX];
    int n = VELMAutoPowerConfGet(VELM_POWER_SECTION_OFF, VELM_POWER_SCHED_MAX, entries);
    if (n < 0) {
        VLOG_ERR("get auto power off failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (PowerOffLines(entries, n) != 0) {
        VLOG_ERR("Set Power Off Schedule ERROR! [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

int velmautopower_sync(void)
{
    return velm::Guarded(-1, [] {
        velm::CrontabLock lock;
        return lock.Held() ? SyncLocked() : -1;
    });
}

/* The power-off entries the schedule has once the section s is written. */
int PowerOffEntries(const SectionOf &s, VELM_POWER_SCHED *pEntries)
{
    if (s.powerOff) {
        memcpy(pEntries, s.entries, sizeof(s.entries[0]) * (size_t)s.n);
        return s.n;
    }
    int n = VELMAutoPowerConfGet(VELM_POWER_SECTION_OFF, VELM_POWER_SCHED_MAX, pEntries);
    if (n < 0)
        VLOG_ERR("get auto power off failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
    return n;
}

/* The new schedule file and the crontab of its power-off entries, both in place, then the
 * power-on entries to the board: a failure puts both files back (and the board's times of
 * before, where it took part of the new). The caller holds the crontab lock. 0 / -1. */
int ApplyLocked(const SectionOf &s, const std::string &conf, const std::string &tab)
{
    VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(vlib::rooted(velm::kCrontabJournal).c_str(), 0, 0);
    if (!pSet)
        return -1;
    const std::string confPath = vlib::rooted(VELM_POWER_SCHED_CONF), crontab = vlib::rooted(VELM_CRONTAB_PATH);
    if (VLIBCChangeSetStage(pSet, confPath.c_str(), conf.data(), conf.size(), -1) != 0) {
        VLOG_ERR("VELMAutoPowerConfSet failed. num:[%d] [0x%04X %s:%d]", s.n, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        VLIBCChangeSetAbort(pSet);
        return -1;
    }
    if (VLIBCChangeSetStage(pSet, crontab.c_str(), tab.data(), tab.size(), 0644) != 0 ||
        VLIBCChangeSetApply(pSet) != 0) {
        VLOG_ERR("Set Power Off Schedule ERROR! [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        VLIBCChangeSetAbort(pSet);
        return -1;
    }
    if (VELMAutoPowerOnSet() != 0) {
        const int code = VLIBCErrGet(), line = VLIBCErrLineGet();
        const char *file = VLIBCErrFileGet();
        VLOG_ERR("set auto poweron failed. [0x%04X %s:%d]", code, file, line);
        if (VLIBCChangeSetAbort(pSet) == 0 && VELMAutoPowerOnSet() != 0)
            VLOG_ERR("the board keeps power-on times of neither schedule");
        VLIBCErrSetEx(code, file, line);
        return -1;
    }
    if (VLIBCChangeSetCommit(pSet) != 0)
        return -1;
    velm::CrondReload();
    return 0;
}

/* Stores the task under number id (without a task: takes its entry out) and applies the
 * schedule, all as one; under the scheduler's lock. The section is read under the crontab
 * lock, once it has put back a change cut off. 1 done, 0 nothing to do, -1. */
int StoreAndSync(long id, const VELM_SCHED_TASK *pTask, const char *szSyncFailure, bool mustStand = false)
{
    velm::CrontabLock lock;
    if (!lock.Held())
        return -1;
    SectionOf s;
    int r = velmautopower_set_by_id(id, pTask, s, mustStand);
    if (r <= 0) {
        if (r < 0)
            VLOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", id, VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
        return r;
    }
    std::string conf, tab;
    if (velm::AutoPowerConfText(s.powerOff, s.n, s.entries, conf, nullptr) != 0) {
        VLOG_ERR("VELMAutoPowerConfSet failed. num:[%d] [0x%04X %s:%d]", s.n, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    VELM_POWER_SCHED off[VELM_POWER_SCHED_MAX];
    int nOff = PowerOffEntries(s, off);
    int rc = nOff >= 0 && PowerOffCrontab(off, nOff, tab) == 0 ? ApplyLocked(s, conf, tab) : -1;
    if (rc != 0) {
        VLOG_ERR("%s [0x%04X %s:%d]", szSyncFailure, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 1;
}

int velmautopower_create(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    if (!velm::SchedTaskTimesValid(*pTask) || !velm::SchedWeekValid(*pTask, true))
        return -1;
    VELM_POWER_SCHED entry;
    if (velmautopower_psched_from_task(&entry, pTask) != 0) {
        VLOG_ERR("convert task from power schedule failed. [0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int powerOff;
    if (strcmp(pTask->szAppArgs, "poweron") == 0)
        powerOff = 0;
    else if (strcmp(pTask->szAppArgs, kPowerOffApp) == 0)
        powerOff = 1;
    else {
        VLOG_ERR("Invalid app args for power [%s]", pTask->szAppArgs);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    long id = velmautopower_get_from_psched(&entry, powerOff);
    pTask->id = (int32_t)id;
    if (pTask->szName[0] == '\0')
        snprintf(pTask->szName, sizeof(pTask->szName), "Power task");
    velm::SchedTaskLock lock;
    if (!lock.Held())
        return -1;
    return velm::Guarded(-1, [&] { return StoreAndSync(id, pTask, "sync power hw failed."); }) < 0 ? -1 : 0;
}

/* The entry of the task's number takes the task's new content, and the task the number
 * of that content; an entry no longer stored is not added back. */
int velmautopower_edit(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    if (!velm::SchedTaskTimesValid(*pTask) || !velm::SchedWeekValid(*pTask, true))
        return -1;
    velm::SchedTaskLock lock;
    if (!lock.Held())
        return -1;
    if (velm::Guarded(-1, [&] { return StoreAndSync(pTask->id, pTask, "sync hw autopower failed.", true); }) < 0)
        return -1;
    int powerOff = 0;
    VELM_POWER_SCHED entry;
    if (velmautopower_id_parse(pTask->id, nullptr, &powerOff) &&
        velmautopower_psched_from_task(&entry, pTask) == 0)
        pTask->id = (int32_t)velmautopower_get_from_psched(&entry, powerOff);
    return 0;
}

int velmautopower_remove(int id)
{
    velm::SchedTaskLock lock;
    if (!lock.Held())
        return -1;
    return velm::Guarded(-1, [&] { return StoreAndSync(id, nullptr, "sync power hw failed."); });
}

/* Only a power-off task has something to run: the feasibility check. */
int velmautopower_run(PVELM_SCHED_TASK pTask, int *pStatusCode, char *szComment, int cbComment)
{
    if (!velm::SchedRunArgsValid(pTask, pStatusCode, szComment, cbComment))
        return -1;
    velm::SchedPowerOnFollow();
    szComment[0] = '\0';
    if (strcmp(pTask->szAppArgs, kPowerOffApp) != 0) {
        *pStatusCode = VELM_SCHED_RUN_OK;
        return 0;
    }
    return velm::Guarded(-1, [&] {
        return velm::SchedRunNow({vlib::rooted(VELM_SCHED_POWEROFF_CHECK)}, pStatusCode,
                                 szComment, cbComment);
    });
}

const VELM_SCHED_BACKEND kOperations = {
    0,
    "velmautopower",
    velmautopower_sync,
    velmautopower_create,
    velmautopower_edit,
    velmautopower_remove,
    velmautopower_get_default,
    velmautopower_is_own_id,
    velmautopower_get_by_id,
    velmautopower_run,
    velmautopower_list_get,
};

}  // namespace

int velmautopower_init(const char *szName, VELM_SCHED_BACKEND *pBackend)
{
    return velm::SchedBackendFill(szName, pBackend, kOperations);
}
