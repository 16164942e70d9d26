// The crontab read whole, and its text with the lines of one command replaced.
#include <errno.h>
#include <fcntl.h>

#include <string>
#include <string_view>
#include <vector>

#include "crontab_int.hpp"
#include "vlib/error.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

bool velm::CrontabTextRead(std::string &text, bool &missing)
{
    text.clear();
    vlib::UniqueFd fd(open(vlib::rooted(VELM_CRONTAB_PATH).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    missing = !fd.Ok() && errno == ENOENT;
    if (!fd.Ok()) {
        if (!missing)
            VLIB_ERR(VLIB_ERR_OPEN);
        return missing;
    }
    vlib::LineScanner lines(fd.Get());
    std::string_view line;
    while (lines.Next(line))
        text.append(line);
    if (lines.Failed()) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    return true;
}

std::string velm::CrontabLinesReplaced(const std::string &text, const char *szText,
                                       const std::vector<std::string> &lines)
{
    std::string out;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!CronLineHolds(line.c_str(), szText))
            out += line + "\n";
    }
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}
