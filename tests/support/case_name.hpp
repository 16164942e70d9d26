// Names of parameterised cases: stable across runs and readable in a failure line.
#ifndef VELM_TEST_CASE_NAME_HPP
#define VELM_TEST_CASE_NAME_HPP

#include <ctype.h>

#include <string>
#include <string_view>

namespace velmtest {

/* "zImage takes from rd.gz" -> "ZImageTakesFromRdGz": each word capitalised, every
 * character that GoogleTest does not allow in a name left out. */
inline std::string CaseName(std::string_view text)
{
    std::string name;
    bool wordStart = true;
    for (char ch : text) {
        if (!isalnum((unsigned char)ch)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? (char)toupper((unsigned char)ch) : ch;
        wordStart = false;
    }
    return name.empty() ? std::string("Unnamed") : name;
}

}  // namespace velmtest

#endif
