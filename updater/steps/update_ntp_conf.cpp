// The configuration of the NTP daemon: ntpdate's crontab line goes, so do the log file,
// clock driver and drift file lines, and a single preferred server line ends the file.
// Every edit is made on one copy of /etc/ntp.conf, which then replaces the file once.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/crontab.h"
#include "velm/timezone.h"
#include "vlib/linefile.h"
#include "vlib/rewrite.hpp"

namespace {

const char kPool[] = "/etc/ntp.conf.pool";
const char kPoolInclude[] = "includefile /etc/ntp.conf.pool";
const char kLocalClock[] = "server 127.127.1.0 prefer";

using Lines = std::vector<std::string>;  // each with its line end, when it has one

bool ReadLines(const std::string &path, Lines &lines)
{
    vlib::FilePtr in(fopen(path.c_str(), "re"));
    if (!in)
        return false;
    std::string line;
    while (vlib::ReadLine(in.get(), line))
        lines.push_back(line);
    return !ferror(in.get());
}

// The first line holding the text, comment lines left out, as the line editor finds it.
Lines::iterator Find(Lines &lines, const char *szText)
{
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (VLIBCFileLineMatch(it->c_str(), szText, 0) == 1)
            return it;
    return lines.end();
}

void RemoveFirst(Lines &lines, const char *szText)
{
    auto it = Find(lines, szText);
    if (it != lines.end())
        lines.erase(it);
}

std::string Text(const std::string &line)
{
    return line.empty() || line.back() != '\n' ? line : line.substr(0, line.size() - 1);
}

// The line that keeps the preferred server, whole whatever its length.
std::string PreferredLine(Lines &lines)
{
    auto it = Find(lines, "prefer");
    if (it != lines.end())
        return Text(*it);
    it = Find(lines, "server");
    if (it != lines.end())
        return Text(*it) + " prefer";
    return kLocalClock;
}

void SetLine(Lines &lines, const char *szText, const std::string &text)
{
    auto it = Find(lines, szText);
    if (it != lines.end()) {
        *it = text + "\n";
        return;
    }
    if (!lines.empty() && lines.back().back() != '\n')
        lines.back() += '\n';
    lines.push_back(text + "\n");
}

std::string Join(const Lines &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line;
    return text;
}

void Convert(Lines &lines)
{
    for (const char *szText : {"logfile", "fudge", "driftfile"})
        RemoveFirst(lines, szText);
    std::string preferred = PreferredLine(lines);
    // Every server line goes in one pass: the pass ends with the copy.
    std::erase_if(lines, [](const std::string &line) {
        return VLIBCFileLineMatch(line.c_str(), "server", 0) == 1;
    });
    SetLine(lines, "prefer", preferred);
    RemoveFirst(lines, kPoolInclude);
}

}  // namespace

// Every part is tried; a part that could not be done makes the result -1.
int UpdateNtpConf(void)
{
    int ret = 0;
    if (VELMCrontabUpdate("/usr/sbin/ntpdate", nullptr, 0) < 0) {
        STEP_ERR("Failed to remove /usr/sbin/ntpdate from /etc/crontab[0x%04X %s:%d]",
                 STEP_ERR_ARGS);
        ret = -1;
    }
    std::string conf = vlib::rooted(VELM_NTP_CONF_PATH);
    struct stat st;
    if (stat(conf.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return ret;
    Lines lines;
    if (!ReadLines(conf, lines)) {
        STEP_ERR("Failed to read %s [%m]", VELM_NTP_CONF_PATH);
        return -1;
    }
    std::string before = Join(lines);
    Convert(lines);
    std::string after = Join(lines);
    if (after != before && vlib::ReplaceFile(conf.c_str(), after) < 0) {
        STEP_ERR("Failed to write %s[0x%04X %s:%d]", VELM_NTP_CONF_PATH, STEP_ERR_ARGS);
        STEP_ERR("Failed to remove includefile /etc/ntp.conf.pool");
        return -1;
    }
    unlink(vlib::rooted(kPool).c_str());
    return ret;
}
