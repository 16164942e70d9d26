#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"

int vlib::RunRooted(const char *szAbs, const char *szArg1, const char *szArg2,
                    const char *szArg3, const char *szArg4)
{
    if (!szAbs) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] {
        std::string path = vlib::rooted(szAbs);
        // A program that is not there, or may not be run, has no exit status of its own.
        if (access(path.c_str(), X_OK) != 0) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
        return VLIBCExec(path.c_str(), szArg1, szArg2, szArg3, szArg4);
    });
}
