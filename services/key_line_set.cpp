// A settings file as text, read whole, and one key set in that text as the key-value writer
// sets it in the file: for the settings that change together with other files.
#include <errno.h>
#include <fcntl.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/rewrite.hpp"
#include "vlib/walk.hpp"

bool velm::FileText(const std::string &path, std::string &text)
{
    text.clear();
    vlib::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok())
        return errno == ENOENT;
    vlib::LineScanner lines(fd.Get());
    std::string_view line;
    while (lines.Next(line))
        text.append(line);
    return !lines.Failed();
}

void velm::KeyLineSet(std::string &text, const char *szKey, const std::string &line)
{
    std::string out;
    bool written = false;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::string old = text.substr(start, end - start);
        start = end;
        std::string copy = old;
        if (!VLIBCFileLineKeyMatch(copy.data(), szKey)) {
            out += old;
        } else if (!written) {
            out += line;
            written = true;
        }
    }
    if (!written) {
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += line;
    }
    text = out;
}
