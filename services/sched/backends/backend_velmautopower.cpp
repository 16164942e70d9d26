// The power-schedule backend "velmautopower": the entries of the power schedule (a
// power-on and a power-off section) shown as tasks. A task's number is computed from its
// entry's content; a change rewrites the section and applies the whole schedule again:
// the power-on entries to the board, the power-off entries as crontab lines that start
// the power-off feasibility check.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "../sched_int.hpp"
#include "backends.hpp"
#include "velm/crontab.h"
#include "velm/power.h"
#include "vlib/linefile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/fileutil.h"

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

/* Replaces (with a task) or takes out (without) the entry of number id in its section; an
 * entry added to a full section is refused. 1 written, 0 nothing to do, -1. */
int velmautopower_set_by_id(long id, const VELM_SCHED_TASK *pTask)
{
    SectionOf s;
    int r = ReadSectionOf(id, s);
    if (r <= 0)
        return r;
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
    if (VELMAutoPowerConfSet(s.powerOff, s.n, s.entries) < 0) {
        VLOG_ERR("VELMAutoPowerConfSet failed. num:[%d] [0x%04X %s:%d]", s.n, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 1;
}

/* Takes every feasibility-check line out of the crontab (at most 100). */
int RemoveCheckLines()
{
    std::string crontab = vlib::rooted(VELM_CRONTAB_PATH);
    velm::CrontabLock lock;
    if (!lock.Held())
        return -1;
    if (!VLIBCFileExist(crontab.c_str()))
        return 0;
    for (int i = 0; i < 100; ++i) {
        int r = VLIBCFileSetLine(crontab.c_str(), VELM_SCHED_POWEROFF_CHECK, nullptr, 0);
        if (r == 0)
            return 0;
        if (r < 0) {
            VLOG_ERR("Failed to remove line in crontab (0x%x)", VLIBCErrGet());
            return -1;
        }
    }
    return 0;
}

/* The power-off crontab lines: one per enabled entry that has a week day (a line without
 * one would have an empty weekday field). */
int PowerOffLines(const VELM_POWER_SCHED *pEntries, int n)
{
    if (RemoveCheckLines() != 0)
        return -1;
    if (VELMCrontabUpdate(VELM_SCHED_POWEROFF_CHECK, nullptr, 1) != 0) {
        VLOG_ERR("Failed to kill crontab task (0x%x)", VLIBCErrGet());
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        if (pEntries[i].enabled == 0 || (pEntries[i].weekdayMask & VELM_SCHEDULE_EVERY_DAY) == 0)
            continue;
        VELMSCHEDULE s = {};
        s.weekdayMask = pEntries[i].weekdayMask;
        s.startHour = s.lastHour = pEntries[i].hour;
        s.hourInterval = 0;
        s.minute = pEntries[i].minute;
        snprintf(s.szCommand, sizeof(s.szCommand), "%s", VELM_SCHED_POWEROFF_CHECK);
        if (VELMScheduleSet(&s, 1) == -1) {
            VLOG_ERR("VELMScheduleSet Error %d", VLIBCErrGet());
            return -1;
        }
    }
    return 0;
}

int velmautopower_sync(void)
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
    if (velm::Guarded(-1, [&] { return PowerOffLines(entries, n); }) != 0) {
        VLOG_ERR("Set Power Off Schedule ERROR! [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

/* Stores the task under number id, then applies the schedule; under the scheduler's lock. */
int StoreAndSync(long id, const VELM_SCHED_TASK *pTask, const char *szSyncFailure)
{
    if (velmautopower_set_by_id(id, pTask) < 0) {
        VLOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", id, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    if (velmautopower_sync() != 0) {
        VLOG_ERR("%s [0x%04X %s:%d]", szSyncFailure, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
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
    return StoreAndSync(id, pTask, "sync power hw failed.");
}

/* The entry of the task's number takes the task's new content, and the task the number
 * of that content. */
int velmautopower_edit(PVELM_SCHED_TASK pTask)
{
    VLIB_CHECK_ARG(((void *)0) != pTask, -1);
    if (!velm::SchedTaskTimesValid(*pTask) || !velm::SchedWeekValid(*pTask, true))
        return -1;
    velm::SchedTaskLock lock;
    if (!lock.Held())
        return -1;
    if (StoreAndSync(pTask->id, pTask, "sync hw autopower failed.") != 0)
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
    int r = velmautopower_set_by_id(id, nullptr);
    if (r < 0) {
        VLOG_ERR("set task failed. [%ld] [0x%04X %s:%d]", (long)id, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (r == 0)
        return 0;
    if (velmautopower_sync() != 0) {
        VLOG_ERR("sync power hw failed. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 1;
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
