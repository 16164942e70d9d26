/*
 * Tells whether a name, or the last component of an absolute path, is in kHiddenDirs ignoring
 * case: 1 yes, 0 no, -1 on error.
 */
#include <strings.h>

#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEAIsHiddenDir(const char *szPath)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        std::string name = szPath;
        // A relative path is compared whole, so "a/@eaDir" gives 0.
        if (szPath[0] == '/') {
            name = velm::ea::SplitPath(szPath).name;
            if (name.empty()) {
                VLIB_ERR(VELM_ERR_EA_NO_LAST);
                return -1;
            }
        }
        if (name[0] != '@' && name[0] != '.')
            return 0;
        for (const char *hidden : velm::ea::kHiddenDirs)
            if (strcasecmp(name.c_str(), hidden) == 0)
                return 1;
        return 0;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
