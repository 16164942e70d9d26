// The crontab line form of a schedule: "%d\t%s\t*\t*\t%s\troot\t%s".
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>
#include <string_view>
#include <vector>

#include "crontab_int.hpp"
#include "services_int.hpp"
#include "vlib/linefile.h"
#include "vlib/log.h"

namespace {

#define SCHED_LOG(quiet, fmt, ...)                                                     \
    do {                                                                               \
        if (!(quiet))                                                                  \
            VLIBCLog(LOG_ERR, "%s(%d): " fmt, __func__, __LINE__, ##__VA_ARGS__);       \
    } while (0)

/* A carriage return (a crontab saved with CRLF line ends) separates like a blank, so it
 * never becomes part of the command. */
bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::vector<std::string_view> Fields(std::string_view line, size_t most)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (out.size() < most) {
        while (i < line.size() && Blank(line[i]))
            ++i;
        if (i == line.size())
            break;
        size_t start = i;
        while (i < line.size() && !Blank(line[i]))
            ++i;
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

/* A plain decimal number; texts too long for an int count as too large. */
long Number(std::string_view digits)
{
    if (digits.size() > 9)
        return LONG_MAX;
    long v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

/* "start-last/interval", each a plain number. */
bool HourRange(std::string_view text, long &start, long &last, long &interval)
{
    size_t dash = text.find('-');
    size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return false;
    std::string_view a = text.substr(0, dash), b = text.substr(dash + 1, slash - dash - 1),
                     c = text.substr(slash + 1);
    if (!AllDigits(a) || !AllDigits(b) || !AllDigits(c))
        return false;
    start = Number(a);
    last = Number(b);
    interval = Number(c);
    return true;
}

bool WeekdayList(std::string_view text)
{
    for (char c : text)
        if (c != ',' && (c < '0' || c > '9'))
            return false;
    return true;
}

/* The mask of a weekday list; 7 is cron's other name for Sunday. -1 for a list the
 * writers could not give back: a day above 7, or no day at all. */
int WeekdayMask(std::string_view text)
{
    if (text == "*")
        return VELM_SCHEDULE_EVERY_DAY;
    int mask = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view piece =
            text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        if (!piece.empty()) {
            long d = Number(piece);
            if (d > 7)
                return -1;
            mask |= 1 << (d % 7);
        }
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    return mask ? mask : -1;
}

bool InHours(long v) { return v >= 0 && v <= 23; }

}  // namespace

std::string velm::CronEscaped(std::string_view command)
{
    std::string out;
    for (char c : command) {
        if (c == '%')
            out += '\\';
        out += c;
    }
    return out;
}

bool velm::CronTextUsable(const char *szText)
{
    return LineTextUsable(szText);
}

bool velm::CronLineHolds(const char *szLine, const char *szText)
{
    if (VLIBCFileLineMatch(szLine, szText, 0))
        return true;
    std::string escaped = CronEscaped(szText);
    return escaped != szText && VLIBCFileLineMatch(szLine, escaped.c_str(), 0);
}

velm::ScheduleRead velm::ScheduleLineRead(const std::string &line, PVELMSCHEDULE pOut, bool quiet)
{
    std::vector<std::string_view> f = Fields(line, 7);
    /* Cron forms beyond the plain numbers this family writes are not read as numbers. */
    if (f.empty() || !AllDigits(f[0]) || Number(f[0]) > INT_MAX)
        return ScheduleRead::Foreign;
    if (f.size() < 5) {
        SCHED_LOG(quiet, "wday or hours field from /etc/crontab is empty ");
        return ScheduleRead::Error;
    }
    long start = 0, last = 0, interval = 0;
    std::string_view hour = f[1];
    bool range = HourRange(hour, start, last, interval);
    if (!range && !AllDigits(hour))
        return ScheduleRead::Foreign;
    if (f[2] != "*" || f[3] != "*" || (f[4] != "*" && !WeekdayList(f[4])) || f.size() < 6 ||
        f[5] != "root")
        return ScheduleRead::Foreign;
    if (!range) {
        if (hour.size() > 2) {
            SCHED_LOG(quiet, "hour field format error. : %.*s", (int)hour.size(), hour.data());
            return ScheduleRead::Error;
        }
        start = last = Number(hour);
        interval = 0;
    }
    if (!InHours(start) || !InHours(last) || !InHours(interval)) {
        SCHED_LOG(quiet, "hour field exceeded. : %.*s", (int)hour.size(), hour.data());
        return ScheduleRead::Error;
    }
    /* What the writers would refuse is no line of theirs: read, it could not be written
     * back, and a caller that retires it for a new one would lose the schedule. */
    int mask = WeekdayMask(f[4]);
    long minute = Number(f[0]);
    if (mask < 0 || minute > 59 || last < start)
        return ScheduleRead::Foreign;
    pOut->weekdayMask = mask;
    pOut->startHour = (int)start;
    pOut->lastHour = (int)last;
    pOut->hourInterval = (int)interval;
    pOut->minute = (int)minute;
    pOut->runsPerDay = interval ? (int)((last - start) / interval + 1) : 1;
    std::string_view word = f.size() > 6 ? f[6] : std::string_view();
    std::string cmd;  // as cron hands it to the shell: "\%" is '%'
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '%')
            ++i;
        cmd += word[i];
    }
    snprintf(pOut->szCommand, sizeof(pOut->szCommand), "%s", cmd.c_str());
    return ScheduleRead::Understood;
}

static bool ScheduleValid(const VELMSCHEDULE *p)
{
    size_t cmdLen = strnlen(p->szCommand, sizeof(p->szCommand));
    /* Cron reads "\%" as '%' and "\\%" as a backslash and the end of the command: a
     * backslash right before a '%' cannot reach the shell through a crontab line. */
    return (p->weekdayMask & VELM_SCHEDULE_EVERY_DAY) && InHours(p->startHour) &&
           InHours(p->lastHour) && p->lastHour >= p->startHour && InHours(p->hourInterval) &&
           p->minute >= 0 && p->minute <= 59 && cmdLen < sizeof(p->szCommand) &&
           velm::CronTextUsable(p->szCommand) && !velm::HasLineBreak(p->szCommand) &&
           !strstr(p->szCommand, "\\%");
}

bool velm::ScheduleLineBuild(const VELMSCHEDULE *p, std::string &line)
{
    if (ScheduleValid(p)) {
        char szHour[20], szWday[20] = "*";
        if (p->hourInterval == 0 || p->startHour == p->lastHour)
            snprintf(szHour, sizeof(szHour), "%d", p->startHour);
        else
            snprintf(szHour, sizeof(szHour), "%d-%d/%d", p->startHour, p->lastHour,
                     p->hourInterval);
        if (p->weekdayMask != VELM_SCHEDULE_EVERY_DAY) {
            std::string days;
            for (int d = 0; d <= 6; ++d)
                if (p->weekdayMask & (1 << d))
                    days += (days.empty() ? "" : ",") + std::to_string(d);
            snprintf(szWday, sizeof(szWday), "%s", days.c_str());
        }
        line = std::to_string(p->minute) + "\t" + szHour + "\t*\t*\t" + szWday + "\troot\t" +
               CronEscaped(p->szCommand);
        /* The reader takes lines of up to 1023 characters: never write one it cannot read. */
        if (line.size() < 1024)
            return true;
    }
    VLIBCLog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%.*s", __func__, __LINE__,
             p->startHour, p->minute, p->hourInterval, p->lastHour,
             (int)strnlen(p->szCommand, sizeof(p->szCommand)), p->szCommand);
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return false;
}
