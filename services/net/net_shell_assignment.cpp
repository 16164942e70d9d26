// A key of a file the network scripts source, read as they see it.
#include <string.h>

#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"

namespace {

/* The value of one assignment word as sh gives it ("x", 'x', x, x\ y, up to the first
 * unquoted blank, ';', '&', '|' or the end); false for a value sh would expand (a '$' or a
 * '`' outside single quotes) or whose quotes do not close. */
bool ShellValue(const std::string &text, std::string &value)
{
    value.clear();
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                value += c;
        } else if (c == '$' || c == '`') {
            return false;
        } else if (c == '\\' && i + 1 < text.size() && (!quote || strchr("\"\\$`", text[i + 1]))) {
            value += text[++i];
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                value += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ' || c == '\t' || c == ';' || c == '&' || c == '|' || c == '\r') {
            break;
        } else {
            value += c;
        }
    }
    return quote == 0;
}

}  // namespace

int velm::NetShellAssignment(const std::string &file, const char *szKey, std::string &value)
{
    const std::string lead = std::string(szKey) + "=";
    std::string text;
    if (!velm::FileText(file, text)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    int found = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.compare(0, lead.size(), lead) != 0)
            continue;
        if (!ShellValue(line.substr(lead.size()), value)) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        found = 1;
    }
    return found;
}

