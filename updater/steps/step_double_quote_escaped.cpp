/*
 * Puts a backslash before the characters a shell still interprets inside double quotes: a$b
 * becomes a\$b.
 */
#include <string.h>

#include "step_sched.hpp"

std::string steps::DoubleQuoteEscaped(const char *szName)
{
    std::string out;
    for (const char *p = szName; *p; p++) {
        if (strchr("\"$`\\", *p))
            out += '\\';
        out += *p;
    }
    return out;
}
