// Single quotes around a text for /bin/sh; an embedded quote closes, escapes and reopens.
#include <string>
#include <string_view>

#include "vlib/root.h"

std::string vlib::ShellQuote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}
