// The digest of what a step changes, and its readers of key values and DDNS passwords.
#include "step_state.hpp"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "step_files.hpp"
#include "step_log.hpp"
#include "vlib/kvfile.h"
#include "vlib/strutil.h"

namespace steps {

// The digest is 16 hexadecimal digits of hash followed by at least 8 of the text's length, so
// szState needs 25 bytes or more with the terminator.
int StateOf(const std::string &text, char *szState, int cbState)
{
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    int n = snprintf(szState, (size_t)cbState, "%016llx%08zx", (unsigned long long)h, text.size());
    return n > 0 && n < cbState ? 0 : -1;
}

bool AppendKeyState(const char *szAbs, const char *szKey, std::string &text)
{
    char szValue[4096] = "";
    int got = VLIBCFileGetKeyValue(vlib::rooted(szAbs).c_str(), szKey, szValue, sizeof(szValue), 0);
    if (ReadFailed(got) && files::Exists(szAbs))
        return false;
    // The line end keeps neighbouring values apart: "ab" then "c" digests differently from "a"
    // then "bc".
    text += got > 0 ? std::string(szValue) + "\n" : std::string("\x01\n");
    memset(szValue, 0, sizeof(szValue));
    return true;
}

bool DdnsPasswdOf(const std::string &line, PVLIB_SZLIST *ppWork, std::string &pass)
{
    if (line.empty() || line[0] == '#' || line[0] == ';' || line.find('=') == std::string::npos)
        return false;
    // The list is reused from line to line, so the items of the line before must go first.
    VLIBCSzListReset(*ppWork);
    if (VLIBCStrSepPair(line.c_str(), ppWork) < 0 || (*ppWork)->nItem != 2 ||
        strcmp(VLIBCSzListGet(*ppWork, 0), "passwd") != 0)
        return false;
    // Copied out, because the next call resets the list that holds the item.
    pass = VLIBCSzListGet(*ppWork, 1);
    return true;
}

}  // namespace steps
