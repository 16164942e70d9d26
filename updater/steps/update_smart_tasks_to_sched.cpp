// The S.M.A.R.T. test schedules of smarttasks.info become tasks of the task scheduler,
// and the old smartctl crontab lines go. A line that cannot be converted keeps its test:
// its crontab line stays (each converted line then retires only the crontab line of its
// own times, the one naming its disks first), and so does its line of the file, which
// keeps only the lines not converted. The file also stays when the conversion or the
// retiring of the old lines failed.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "crontab/crontab_int.hpp"
#include "step_log.hpp"
#include "step_sched.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "velm/disk.h"
#include "velm/ebox.h"
#include "velm/sched.h"
#include "vlib/rewrite.hpp"

namespace {

const char kTasksFile[] = "/usr/velm/etc/smarttasks.info";
const char kSmartctl[] = "/usr/velm/bin/smartctl";
constexpr size_t kFieldMax = 15;
constexpr size_t kLineMax = 4094;

struct SmartLine {
    char szDisks[kLineMax + 1];
    char szType[kLineMax + 1];
    unsigned int mask;
    int hour;
    int minute;
};

// Disks and type go into a command line and a JSON text: short words of letters,
// digits, ',', '-' and '_' only.
bool FieldValid(const char *szField)
{
    if (strlen(szField) > kFieldMax)
        return false;
    for (const char *p = szField; *p; p++)
        if (!isalnum((unsigned char)*p) && !strchr(",-_", *p))
            return false;
    return true;
}

bool ParseLine(const std::string &line, SmartLine &out)
{
    if (line.size() > kLineMax + 1)
        return false;
    // A mask without a weekday would be a weekly task that never runs.
    return sscanf(line.c_str(), "%4094s\t%4094s\t%x\t%d:%d", out.szDisks, out.szType, &out.mask,
                  &out.hour, &out.minute) == 5 &&
           FieldValid(out.szDisks) && FieldValid(out.szType) && out.hour >= 0 &&
           out.hour <= 23 && out.minute >= 0 && out.minute <= 59 &&
           (out.mask & VELM_SCHEDULE_EVERY_DAY) != 0;
}

std::string TaskName(const char *szDisks)
{
    DISK_PATH_INFO info = {};
    char szUnit[256] = {0};
    std::string dev = std::string("/dev/") + szDisks;
    if (VELMDiskPathParse(szDisks, &info) < 0)
        info.cnrType = 0;
    if (info.cnrType == DISK_CNR_INTERNAL)
        return "Test on disk " + std::to_string(info.diskIdx);
    if (info.cnrType == DISK_CNR_EBOX &&
        VELMEBoxUnitNameGetByDisk(dev.c_str(), szUnit, sizeof(szUnit)) >= 0)
        return std::string("Test on ") + szUnit + " disk " + std::to_string(info.diskIdx);
    if (info.cnrType == DISK_CNR_SATA)
        return "Test on eSata";
    return std::string("Test on ") + szDisks;
}

const char kSmartApp[] = "VELM.TWK.TaskScheduler.SMART";

std::string Command(const SmartLine &l)
{
    // Both fields are short words (FieldValid): nothing here is cut or needs quoting.
    return std::string("/usr/velm/bin/velm_smart_test --type=") + l.szType + " --disk=sel " +
           l.szDisks;
}

// What the task of a line holds that tells it from the task of another line.
steps::SavedTask Like(const SmartLine &l)
{
    steps::SavedTask like;
    like.cmd = Command(l);
    like.app = kSmartApp;
    like.week = steps::WeekText((int)l.mask);
    like.runHour = l.hour;
    like.runMin = l.minute;
    return like;
}

void FillTask(PVELM_SCHED_TASK pTask, const SmartLine &l)
{
    const bool quick = strcmp(l.szType, "quick") == 0;
    const std::string disks = l.szDisks, type = l.szType;
    const std::string cmd = Command(l);
    const std::string args = "{\"selected_disks\":\"" + disks +
                             "\",\"test_range\":\"sel\",\"test_style\":\"" + type + "\"}";
    if (l.mask == VELM_SCHEDULE_EVERY_DAY)
        VELMSchedTaskSetTypeDaily(pTask);
    else
        VELMSchedTaskSetTypeWeekly(pTask);
    VELMSchedTaskSetName(pTask, TaskName(l.szDisks).c_str());
    VELMSchedTaskSetState(pTask, VELM_SCHED_STATE_ENABLED);
    VELMSchedTaskSetOwner(pTask, 0);
    VELMSchedTaskSetWeek(pTask, steps::WeekText((int)l.mask).c_str());
    VELMSchedTaskSetRunHour(pTask, (uint32_t)l.hour);
    VELMSchedTaskSetLastWorkHour(pTask, (uint32_t)l.hour);
    VELMSchedTaskSetRunMin(pTask, (uint32_t)l.minute);
    VELMSchedTaskSetRepeatHour(pTask, 0);
    VELMSchedTaskSetSimpleEditForm(pTask, 0);
    VELMSchedTaskSetCanEditName(pTask, 1);
    VELMSchedTaskSetCanEditOwner(pTask, 0);
    VELMSchedTaskSetCanRunAppSameTime(pTask, 1);
    VELMSchedTaskSetCanRunFromUI(pTask, 1);
    VELMSchedTaskSetListable(pTask, 1);
    VELMSchedTaskSetApp(pTask, kSmartApp);
    VELMSchedTaskSetAppName(pTask, "#smart:smart_toolbar_smart_test#");
    VELMSchedTaskSetAppArgs(pTask, args.c_str());
    VELMSchedTaskSetAction(pTask, quick ? "\"#smart:smart_desc_quick_sel#\""
                                        : "\"#smart:smart_desc_extend_sel#\"");
    VELMSchedTaskSetCmd(pTask, cmd.c_str());
}

// What a pass over the file did: the lines made tasks, and the text of every other line
// (skipped, failed or not reached), which the file keeps when not all was converted.
struct Converted {
    std::vector<SmartLine> lines;
    size_t skipped = 0;
    std::string rest;
    bool readWhole = true;
    std::vector<steps::SavedTask> saved;  // the tasks there before the step began
};

// One task per valid line; the lines after a failure are kept for the next run. 0 / -1
// (logged).
int ConvertLines(FILE *in, Converted &out)
{
    if (steps::SavedTasks(out.saved) < 0) {
        STEP_ERR("Failed to list the scheduler tasks. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    PVELM_SCHED_TASK pTask = VELMSchedTaskAlloc();
    if (!pTask) {
        STEP_ERR("Failed to new task. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    int ret = 0;
    std::string line;
    auto parsed = std::make_unique<SmartLine>();
    while (vlib::ReadLine(in, line)) {
        if (line.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        if (ret != 0) {
            out.rest += line;
            continue;
        }
        if (!ParseLine(line, *parsed)) {
            out.rest += line;
            STEP_ERR("Skip malformed line of %s", kTasksFile);
            ++out.skipped;
            continue;
        }
        if (steps::ClaimSavedTask(out.saved, Like(*parsed), true) > 0) {
            out.lines.push_back(*parsed);
        } else if (VELMSchedTaskLoad(VELM_SCHED_ID_NEW, pTask) < 0) {
            STEP_ERR("Load default task failed. [0x%04X %s:%d]", STEP_ERR_ARGS);
            ret = -1;
            out.rest += line;
        } else {
            FillTask(pTask, *parsed);
            if (VELMSchedTaskSave(pTask) < 0) {
                STEP_ERR("Save task failed. [0x%04X %s:%d]", STEP_ERR_ARGS);
                ret = -1;
                out.rest += line;
            } else {
                out.lines.push_back(*parsed);
            }
        }
    }
    if (ferror(in)) {
        STEP_ERR("Failed to read %s", kTasksFile);
        out.readWhole = false;
        ret = -1;
    }
    VELMSchedTaskFree(pTask);
    return ret;
}

// True when every disk of the list stands in the line as a word of its own.
bool NamesDisks(const std::string &line, const char *szDisks)
{
    std::string disks = szDisks;
    size_t pos = 0;
    while (pos <= disks.size()) {
        size_t comma = disks.find(',', pos);
        std::string disk = disks.substr(pos, comma == std::string::npos ? comma : comma - pos);
        bool named = disk.empty();
        for (size_t at = line.find(disk); !named && at != std::string::npos;
             at = line.find(disk, at + 1)) {
            size_t end = at + disk.size();
            named = (at == 0 || !isalnum((unsigned char)line[at - 1])) &&
                    (end == line.size() || !isalnum((unsigned char)line[end]));
        }
        if (!named)
            return false;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return true;
}

bool SameTimes(const VELMSCHEDULE &s, const SmartLine &l)
{
    return s.weekdayMask == (int)(l.mask & VELM_SCHEDULE_EVERY_DAY) && s.startHour == l.hour &&
           s.lastHour == l.hour && s.minute == l.minute;
}

// The smartctl lines that go: all of them when every test was converted; else for each
// converted test one line of its times, the one naming its disks first. 0 / -1.
int RetireSmartLines(const Converted &converted, bool whole)
{
    auto choose = [&](const std::vector<velm::ScheduleLineRecord> &lines,
                      velm::ScheduleLinesChange &change) {
        const std::string drop;  // an empty text deletes the line
        for (size_t i = 0; whole && i < lines.size(); ++i)
            change.edit[i] = drop;
        for (size_t c = 0; !whole && c < converted.lines.size(); ++c) {
            const SmartLine &l = converted.lines[c];
            long pick = -1;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (change.edit[i] || !SameTimes(lines[i].schedule, l))
                    continue;
                if (pick < 0 || (NamesDisks(lines[i].text, l.szDisks) &&
                                 !NamesDisks(lines[(size_t)pick].text, l.szDisks)))
                    pick = (long)i;
            }
            if (pick >= 0)
                change.edit[(size_t)pick] = drop;
        }
    };
    return velm::ScheduleLinesRewrite(kSmartctl, choose) < 0 ? -1 : 0;
}

// When not every line was converted, the file gives up the converted ones before their
// crontab lines go: the next start-up runs the step again, and a line read twice would
// make a second task and retire the crontab line of a test still waiting to be converted.
// 0 / -1 (logged; the file then stays whole).
int KeepRest(const std::string &file, const Converted &converted)
{
    if (converted.lines.empty())
        return 0;
    if (converted.readWhole && vlib::ReplaceFile(file.c_str(), converted.rest) == 0)
        return 0;
    STEP_ERR("Failed to keep the lines not converted in %s[0x%04X %s:%d]", kTasksFile,
             STEP_ERR_ARGS);
    return -1;
}

}  // namespace

int UpdateSmartTasksToSched(void)
{
    if (!steps::SettleCrontab())
        return -1;
    std::string file = vlib::rooted(kTasksFile);
    vlib::FilePtr in(fopen(file.c_str(), "re"));
    if (!in) {
        if (errno == ENOENT)
            return 0;
        STEP_ERR("Failed to open %s [%m]: it stays", kTasksFile);
        return -1;
    }
    Converted converted;
    int ret = ConvertLines(in.get(), converted);
    if (ret < 0)
        STEP_ERR("Failed to move smarttasks.info to task scheduler");
    in.reset();
    const bool whole = ret == 0 && converted.skipped == 0;
    if (!whole && KeepRest(file, converted) < 0)
        return -1;
    if (RetireSmartLines(converted, whole) < 0) {
        STEP_ERR("Failed to remove %s lines from /etc/crontab[0x%04X %s:%d]", kSmartctl,
                 STEP_ERR_ARGS);
        return -1;
    }
    if (whole) {
        unlink(file.c_str());
        return 0;
    }
    if (converted.skipped)
        STEP_ERR("%zu line(s) of %s not converted: the file and their crontab lines stay",
                 converted.skipped, kTasksFile);
    return -1;
}
