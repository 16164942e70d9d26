// The process listing read whole: a listing that failed, was cut off or does not read as
// one is an error, never a listing without the process asked about.
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_capture.hpp"
#include "vlib/proc_listing.hpp"
#include "vlib/root.h"

namespace {

/* The blank-separated words of a line, each as its offset and length. */
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while ((pos = line.find_first_not_of(" \t", pos)) != std::string_view::npos) {
        size_t end = line.find_first_of(" \t", pos);
        if (end == std::string_view::npos)
            end = line.size();
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

/* Where the columns stand: the user's, and how many come before the command. */
struct Header {
    size_t user = 0;
    size_t beforeCommand = 0;
};

bool ReadHeader(std::string_view line, Header &h)
{
    const std::vector<std::string_view> words = Words(line);
    if (words.size() < 3 || words.front() != "PID")
        return false;
    const std::string_view last = words.back();
    if (last != "COMMAND" && last != "CMD" && last != "ARGS")
        return false;
    for (size_t i = 1; i + 1 < words.size(); i++) {
        if (words[i] == "USER" || words[i] == "UID") {
            h.user = i;
            h.beforeCommand = words.size() - 1;
            return true;
        }
    }
    return false;
}

bool ReadPid(std::string_view word, int &pid)
{
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    pid = atoi(std::string(word).c_str());
    return pid > 0;
}

bool ReadLine(std::string_view line, const Header &h, vlib::ProcListEntry &e)
{
    const std::vector<std::string_view> words = Words(line);
    if (words.size() <= h.beforeCommand || !ReadPid(words[0], e.pid))
        return false;
    e.user = std::string(words[h.user]);
    const std::string_view first = words[h.beforeCommand];
    const std::string_view tail = words.back();
    e.command = std::string(line.substr(first.data() - line.data(),
                                        tail.data() + tail.size() - first.data()));
    return true;
}

int Failed(const char *szWhy, int detail)
{
    VLOG_ERR("process listing %s (%d)", szWhy, detail);
    VLIB_ERR(VLIB_ERR_READ);
    return -1;
}

int Parse(const std::string &out, std::vector<vlib::ProcListEntry> &entries)
{
    if (out.empty() || out.back() != '\n')
        return Failed("cut off: no line end at its end", (int)out.size());
    std::string_view rest(out);
    Header h;
    bool header = false;
    int lineNo = 0;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        lineNo++;
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (!header) {
            if (!ReadHeader(line, h))
                return Failed("has no header naming PID, USER and COMMAND", lineNo);
            header = true;
            continue;
        }
        vlib::ProcListEntry e;
        if (!ReadLine(line, h, e))
            return Failed("has a line that does not parse", lineNo);
        entries.push_back(std::move(e));
    }
    return header ? 0 : Failed("is empty", 0);
}

}  // namespace

int vlib::ProcListingRead(const char *szOption, std::vector<ProcListEntry> &entries)
{
    entries.clear();
    std::string out;
    /* Its status decides (read also for a caller that ignores SIGCHLD): a listing that
     * failed half-way would count as whole. */
    const int status = vlib::RunCapture({vlib::rooted("/bin/ps"), szOption}, out);
    if (status != 0)
        return Failed(status < 0 ? "did not run or was killed" : "ended with a status", status);
    std::vector<ProcListEntry> read;
    if (Parse(out, read) != 0)
        return -1;
    entries = std::move(read);
    return 0;
}
