#include <errno.h>
#include <string.h>

#include "kvfile_internal.hpp"
#include "vlib/kvfile.h"

namespace vlib {

int OpenKvFile(const char *szFile, FilePtr &in, struct stat &st, bool missingOk)
{
    in.reset(fopen(szFile, "r"));
    if (!in) {
        if (missingOk && errno == ENOENT)
            return 0;
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (fstat(fileno(in.get()), &st) != 0) {
        VLIB_ERR(VLIB_ERR_STAT);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    return 1;
}

bool IsLineOfKey(const std::string &line, std::string &scratch, const char *szKey)
{
    // The trimmed key text equals the key, so a line without the key's bytes cannot match.
    if (line.empty() || line[0] == '#' || line[0] == ';' ||
        !memmem(line.data(), line.size(), szKey, strlen(szKey)))
        return false;
    scratch.assign(line);
    return VLIBCFileLineKeyMatch(scratch.data(), szKey) == 1;
}

KeyText SplitKeyText(const char *szLine)
{
    const char *begin = szLine + strspn(szLine, "=");
    const char *eq = strchr(begin, '=');
    if (!eq)
        return {begin, strlen(begin), nullptr};
    return {begin, (size_t)(eq - begin), eq + 1};
}

}  // namespace vlib
