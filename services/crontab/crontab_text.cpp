// The crontab's text with the lines of one command replaced.
#include <string>
#include <vector>

#include "crontab_int.hpp"

std::string velm::CrontabLinesReplaced(const std::string &text, const char *szText,
                                       const std::vector<std::string> &lines)
{
    std::string out;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        // Without a final line break, start passes text.size() and ends the loop: for "a\nb" the
        // last line has start 2 and end 3, then start becomes 4. That line still gains a break
        // below.
        start = end + 1;
        if (!CronLineHolds(line.c_str(), szText))
            out += line + "\n";
    }
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}
