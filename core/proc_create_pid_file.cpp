// The pid file is replaced whole: a reader never meets it empty or half written, and a link
// planted at its name is replaced, never written through.
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"

int VLIBCProcCreatePidFile(const char *szPath)
{
    if (!szPath)
        return -1;
    return vlib::NoThrow([&] {
        return vlib::ReplaceFile(szPath, std::to_string((unsigned)getpid()) + "\n");
    });
}
