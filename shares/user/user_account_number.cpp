// Account numbers and index tags of the account files.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "user_int.hpp"
#include "vlib/rewrite.hpp"

namespace velm {

// Whitespace, one sign and then digits are read; whatever follows the digits is ignored, so
// "12abc" gives 12. On false, value is left as it was.
bool ParseAccountNumber(const std::string &field, uint32_t &value)
{
    size_t i = 0;
    while (i < field.size() && isspace((unsigned char)field[i]))
        i++;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    uint64_t magnitude = 0;
    size_t digits = 0;
    for (; i < field.size() && isdigit((unsigned char)field[i]); i++, digits++) {
        magnitude = magnitude * 10 + (uint64_t)(field[i] - '0');
        // Tested after each digit, so the 64-bit sum cannot wrap: "4294967295" passes,
        // "4294967296" is refused.
        if (magnitude > UINT32_MAX)
            return false;
    }
    if (digits == 0)
        return false;
    // A minus sign wraps modulo 2^32: "-1" becomes 4294967295.
    value = negative ? (uint32_t)(0u - (uint32_t)magnitude) : (uint32_t)magnitude;
    return true;
}

// Searches from the stream's current position; with szTag "X", "#$X$1030$" gives 1030. The first
// tag with digits and a closing '$' wins.
bool FindIndexTag(FILE *fp, const char *szTag, long &value)
{
    const std::string tag = std::string("#$") + szTag + "$";
    std::string line;
    while (vlib::ReadLine(fp, line)) {
        for (size_t pos = line.find(tag); pos != std::string::npos;
             pos = line.find(tag, pos + 1)) {
            size_t digits = pos + tag.size(), end = digits;
            // An eleventh digit fails the '$' test below, and the search goes on.
            while (end < line.size() && isdigit((unsigned char)line[end]) && end - digits < 10)
                end++;
            if (end > digits && end < line.size() && line[end] == '$') {
                value = strtol(line.c_str() + digits, nullptr, 10);
                return true;
            }
        }
    }
    return false;
}

}  // namespace velm
