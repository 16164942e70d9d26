// Writing a port multiplier's control node; under a sandbox with a chip table for the
// host, the simulated chip journals the word and answers from its table.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/pm.h"
#include "vlib/root.h"

namespace {

bool WriteWhole(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix((size_t)n);
    }
    return true;
}

int WriteFile(const char *szPath, std::string_view text)
{
    int fd = open(szPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool ok = WriteWhole(fd, text);
    int err = errno;
    if (close(fd) != 0 && ok)
        return -1;
    if (!ok) {
        errno = err ? err : EIO;
        return -1;
    }
    return 0;
}

// "host3" of ".../host3/velm_pm_gpio".
std::string HostOf(std::string_view node)
{
    size_t slash = node.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return {};
    size_t start = node.rfind('/', slash - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    return std::string(node.substr(start, slash - start));
}

std::vector<std::string> Lines(const std::string &path)
{
    std::vector<std::string> out;
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp)
        return out;
    char line[512];
    while (fgets(line, sizeof(line), fp)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0' && line[0] != '#')
            out.emplace_back(line);
    }
    fclose(fp);
    return out;
}

// Earlier journal lines of host (for one word when word is given).
unsigned long Earlier(const std::string &host, const unsigned *pWord)
{
    unsigned long count = 0;
    for (const std::string &line : Lines(vlib::rooted("/simebox/journal"))) {
        char name[128];
        unsigned word = 0;
        if (sscanf(line.c_str(), "%127[^\t]\t%x", name, &word) == 2 && host == name &&
            (!pWord || word == *pWord))
            ++count;
    }
    return count;
}

// A setting "fail write HOST N" ('*' for every write) fails the Nth write of the host.
bool FaultHits(const std::string &host, unsigned long nth)
{
    for (const std::string &line : Lines(vlib::rooted("/simebox/faults"))) {
        char name[128], which[32];
        if (sscanf(line.c_str(), "fail write %127s %31s", name, which) != 2 || host != name)
            continue;
        if (strcmp(which, "*") == 0 || strtoul(which, nullptr, 10) == nth)
            return true;
    }
    return false;
}

// The table's answer to the nth write of word: line "WORD V1 V2 ...", the last value
// repeating; false when the table has no line for the word.
bool TableAnswer(const std::vector<std::string> &table, unsigned word, unsigned long nth,
                 unsigned *pValue)
{
    for (const std::string &line : table) {
        const char *p = line.c_str();
        char *end = nullptr;
        unsigned long key = strtoul(p, &end, 16);
        if (end == p || key != word)
            continue;
        bool found = false;
        for (unsigned long i = 1;; ++i) {
            p = end;
            unsigned long value = strtoul(p, &end, 16);
            if (end == p)
                break;
            *pValue = (unsigned)value;
            found = true;
            if (i == nth)
                break;
        }
        return found;
    }
    return false;
}

void Journal(const std::string &host, unsigned word, bool ok)
{
    char line[256];
    snprintf(line, sizeof(line), "%s\t0x%x\t%llu\t%s\n", host.c_str(), word, PLATTimeNowUs(),
             ok ? "ok" : "fail");
    int fd = open(vlib::rooted("/simebox/journal").c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteWhole(fd, line);
    close(fd);
}

int SimWrite(const char *szNode, const std::string &host, const std::vector<std::string> &table,
             const char *szText)
{
    unsigned word = (unsigned)strtoul(szText, nullptr, 16);
    unsigned long nth = Earlier(host, nullptr) + 1;
    unsigned long nthOfWord = Earlier(host, &word) + 1;
    if (FaultHits(host, nth)) {
        Journal(host, word, false);
        errno = EIO;
        return -1;
    }
    unsigned value = 0;
    char answer[64] = "";
    if (TableAnswer(table, word, nthOfWord, &value))
        snprintf(answer, sizeof(answer), "gpio=0x%x\n", value);
    int rc = WriteFile(szNode, answer);
    int err = errno;
    Journal(host, word, rc == 0);
    errno = err;
    return rc;
}

}  // namespace

int PlatPmNodeWrite(const char *szNode, const char *szText)
{
    if (!szNode || !szText) {
        errno = EINVAL;
        return -1;
    }
    try {
        std::string host = HostOf(szNode);
        std::string tablePath = vlib::rooted("/simebox/" + host + ".gpio");
        /* The chip stand-in answers only under a sandbox root, never on a real board. */
        bool sandboxed = VLIBCRootGet()[0] != '\0';
        if (!sandboxed || host.empty() || access(tablePath.c_str(), F_OK) != 0)
            return WriteFile(szNode, szText);
        return SimWrite(szNode, host, Lines(tablePath), szText);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
