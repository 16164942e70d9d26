// Settings, journal and fault settings of the simulated flash.
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mtd_sim.hpp"
#include "vlib/root.h"

namespace platsim {

// An empty name gives the folder itself, which is how ViewCheck asks for it.
std::string StatePath(const std::string &file)
{
    return vlib::rooted(std::string(kDir) + "/" + file);
}

std::string DevicePath(int number)
{
    return vlib::rooted("/dev/mtd" + std::to_string(number));
}

// Sets errno and gives -1, so that a caller can refuse in one return statement.
int Fail(int err)
{
    errno = err;
    return -1;
}

// False only when the file can't be opened, and text is then left alone. An empty file counts as
// read, which lets an empty lock file be present. A read error is taken as the end of the file.
static bool ReadWholeFile(const std::string &path, std::string &text)
{
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp)
        return false;
    char buf[4096];
    size_t n;
    text.clear();
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        text.append(buf, n);
    fclose(fp);
    return true;
}

// A setting's text, read again only once the settings changed (mtd_sim_view.cpp).
static bool SettingText(const std::string &file, std::string &text)
{
    bool present = false;
    // The view also remembers that a file is missing, so a known absence is answered without an
    // open; present tells the two apart.
    if (ViewSetting(file, text, present))
        return present;
    present = ReadWholeFile(StatePath(file), text);
    ViewKeepSetting(file, present ? &text : nullptr);
    return present;
}

// Leaves value untouched on failure, so a caller must not use it unless the result is true.
bool ReadSetting(const std::string &file, uint64_t &value)
{
    std::string text;
    if (!SettingText(file, text))
        return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 takes both forms WriteSetting produces: 0x00020000 reads as 131072 and 64 as 64. What
    // follows the digits, such as the newline, is ignored. errno is cleared first because strtoull
    // sets it on overflow but doesn't reset it.
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (errno || end == text.c_str())
        return false;
    value = v;
    return true;
}

bool HasSetting(const std::string &file)
{
    std::string text;
    return SettingText(file, text);
}

// Writes a second file and renames it over the setting, so a reader finds the old text or the new,
// not half of one. On failure the old setting stays.
bool WriteSetting(const std::string &file, uint64_t value, bool hex)
{
    std::string path = StatePath(file);
    std::string tmp = path + ".new";
    FILE *fp = fopen(tmp.c_str(), "we");
    if (!fp)
        return false;
    bool ok = fprintf(fp, hex ? "0x%08llx\n" : "%llu\n", (unsigned long long)value) > 0;
    // fclose comes first so that the file is closed even after a failed print; it can also report
    // an error in flushing the buffered text.
    ok = (fclose(fp) == 0) && ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    // Dropped at once: a read later in the same request would otherwise get the old value, before
    // the watch's events are looked at.
    ViewForgetSettings();
    return ok;
}

std::string ResultText(long result, int err)
{
    if (result < 0)
        return "-1 errno=" + std::to_string(err);
    return std::to_string(result);
}

// The journal stays open between calls while its path is the same and it was not removed.
static int JournalFd(const std::string &path)
{
    static std::string openPath;
    static int fd = -1;
    struct stat st;
    // A link count of 0 means the journal was deleted while open; lines written there would reach
    // no file that can be found by name.
    if (fd >= 0 && (openPath != path || fstat(fd, &st) != 0 || st.st_nlink == 0)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        openPath = path;
    }
    return fd;
}

void Journal(const std::string &device, const char *request, const std::string &args,
             const std::string &result)
{
    // CallNumber compares the first two fields and NextLine counts newlines, so the order of
    // fields, the tabs and the single newline must be kept.
    std::string line = device + "\t" + request + "\t" + args + "\t" + result + "\n";
    // The caller's errno is part of the request's result and must outlive the journal's own calls.
    int saved = errno;
    int fd = JournalFd(StatePath("journal"));
    if (fd >= 0) {
        // One write per line with O_APPEND keeps lines whole between processes.
        ssize_t n = write(fd, line.data(), line.size());
        (void)n;
    }
    errno = saved;
}

namespace {
using Rule = FaultRule;
}

// Turns the faults file into rules, in file order; a missing file gives none. The file is read
// anew on each call, and lines that fit no form are skipped.
FaultRules LoadFaultRules()
{
    std::vector<Rule> rules;
    std::string text;
    if (!ReadWholeFile(StatePath("faults"), text))
        return rules;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? text.size() : eol + 1;
        // The device name may hold no blank; fields are split on blanks and tabs.
        std::vector<std::string> f;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t')
                ++j;
            if (j > i)
                f.push_back(line.substr(i, j - i));
            i = j;
        }
        if (f.empty() || f[0][0] == '#')
            continue;
        Rule r;
        // For example, fail WRITE D 3 5 makes the third WRITE on device D fail with errno 5; a
        // star in place of the 3 stands for each such call and is kept as nth 0.
        if (f[0] == "fail" && f.size() == 5) {
            r.request = f[1];
            r.device = f[2];
            r.nth = f[3] == "*" ? 0 : atol(f[3].c_str());
            r.err = atoi(f[4].c_str());
        } else if ((f[0] == "kill" && f.size() == 2) || (f[0] == "signal" && f.size() == 3)) {
            // Here nth is a line number in the journal, counted over all devices and requests. A
            // signo of 0 means the process is stopped through CutOff.
            r.kill = true;
            r.nth = atol(f[1].c_str());
            r.signo = f.size() == 3 ? atoi(f[2].c_str()) : 0;
            if (r.nth <= 0 || (f.size() == 3 && (r.signo <= 0 || r.signo >= NSIG)))
                continue;
        } else if ((f[0] == "cut" || f[0] == "cutin") && f.size() == 3) {
            // Cuts are kill rules too; a part of 0 or more sets them apart, and CutAsked and
            // KillIfAsked each skip the other's kind.
            r.kill = true;
            r.takeIn = f[0] == "cutin";
            r.nth = atol(f[1].c_str());
            r.part = atol(f[2].c_str());
            if (r.nth <= 0 || r.part < 0)
                continue;
        } else if (f[0] == "corrupt" && f.size() == 3) {
            r.corrupt = true;
            r.request = "WRITE";
            r.device = f[1];
            r.nth = f[2] == "*" ? 0 : atol(f[2].c_str());
        } else {
            continue;
        }
        // A fail rule needs a positive errno, as FaultErrno returns 0 for no fault.
        if (r.nth < 0 || (!r.corrupt && !r.kill && r.err <= 0))
            continue;
        rules.push_back(r);
    }
    return rules;
}

namespace {

// The number this call will have: journaled calls of request on device plus one.
long CallNumber(const std::string &device, const char *request)
{
    std::string text;
    long count = 1;
    if (!ReadWholeFile(StatePath("journal"), text))
        return count;
    // The tabs end both names, so a device mtd1 doesn't count the lines of mtd10. Two matching
    // lines make the coming call number 3.
    std::string prefix = device + "\t" + request + "\t";
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, prefix.size(), prefix) == 0)
            ++count;
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            break;
        pos = eol + 1;
    }
    return count;
}

// The first fitting rule in file order wins. The call number is worked out at most once, and only
// if a rule asks for a numbered call, since it takes reading the whole journal.
const Rule *Match(const std::vector<Rule> &rules, const std::string &device,
                  const char *request, bool corrupt, long &nth, bool &counted)
{
    for (const Rule &r : rules) {
        if (r.kill || r.corrupt != corrupt || r.device != device || r.request != request)
            continue;
        if (r.nth == 0)
            return &r;
        if (!counted) {
            nth = CallNumber(device, request);
            counted = true;
        }
        if (r.nth == nth)
            return &r;
    }
    return nullptr;
}

}  // namespace

int FaultErrno(const FaultRules &rules, const std::string &device, const char *request)
{
    long nth = 0;
    bool counted = false;
    const Rule *r = Match(rules, device, request, false, nth, counted);
    return r ? r->err : 0;
}

int FaultErrno(const std::string &device, const char *request)
{
    return FaultErrno(LoadFaultRules(), device, request);
}

// The journal line the request about to be journaled will have.
static long NextLine()
{
    std::string text;
    ReadWholeFile(StatePath("journal"), text);
    return 1 + (long)std::count(text.begin(), text.end(), '\n');
}

void CutOff()
{
    kill(getpid(), SIGKILL);
    // The first process of a process namespace ignores its own SIGKILL: it stops at
    // once all the same, with the status a killed process shows its shell.
    _exit(128 + SIGKILL);
}

// The pointer leads into rules, which must outlive its use. NextLine gives at least 1, so 0 can
// stand for a line not yet worked out.
const FaultRule *CutAsked(const FaultRules &rules)
{
    long line = 0;
    for (const Rule &r : rules) {
        if (!r.kill || r.part < 0)
            continue;
        if (line == 0)
            line = NextLine();
        if (r.nth == line)
            return &r;
    }
    return nullptr;
}

// Several signal rules for the same line are delivered one after another, in file order, until a
// kill rule ends the process.
void KillIfAsked(const FaultRules &rules)
{
    long line = 0;
    for (const Rule &r : rules) {
        if (!r.kill || r.part >= 0)
            continue;
        if (line == 0)
            line = NextLine();
        if (r.nth != line)
            continue;
        if (r.signo) {
            // Delivered before kill returns; the request then goes on.
            kill(getpid(), r.signo);
            continue;
        }
        CutOff();
    }
}

// To be asked before the write is journaled; afterwards the count would be one too high.
bool FaultCorrupt(const FaultRules &rules, const std::string &device)
{
    long nth = 0;
    bool counted = false;
    return Match(rules, device, "WRITE", true, nth, counted) != nullptr;
}

}  // namespace platsim
