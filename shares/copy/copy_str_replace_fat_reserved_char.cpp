/*
 * Writes an absolute path to the caller's buffer with the characters FAT reserves replaced by '-'
 * in the last component only: "/a:b/c?d" becomes "/a:b/c-d".
 */
#include <string.h>

#include <string>

#include "velm/copy.h"
#include "vlib/error.h"

int VELMCopyStrReplaceFatReservedChar(const char *szPath, char *szOut, int cbOut)
{
    if (!szPath || !szOut || cbOut <= 0 || szPath[0] != '/' || strcmp(szPath, "/") == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        std::string path = szPath;
        size_t slash = path.rfind('/');
        std::string name = path.substr(slash + 1);
        for (char &ch : name)
            if (strchr("\n\r\"*/:<>?\\|", ch) && ch)
                ch = '-';
        std::string out = path.substr(0, slash) + "/" + name;
        // The size counts the ending NUL, and szOut is left untouched when the result does not
        // fit.
        if (out.size() + 1 > (size_t)cbOut) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            return -1;
        }
        memcpy(szOut, out.c_str(), out.size() + 1);
        return 0;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
