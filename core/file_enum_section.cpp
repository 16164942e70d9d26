// Lists the section names of a file in file order; a read error fails the listing.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/sectfile.h"
#include "vlib/strtrim.h"

static int EnumSections(const char *szFile, PVLIB_SZLIST *ppList)
{
    // Never a FIFO or a folder at the name.
    vlib::FilePtr in;
    struct stat st;
    if (vlib::OpenKvFile(szFile, in, st, false) < 0)
        return -1;
    std::string line;
    while (vlib::ReadLine(in.get(), line)) {
        if (!VLIBCFileIsSection(line.c_str(), (int)line.size()))
            continue;
        // A NUL byte in the header: no section name given as text can match it.
        if (memchr(line.data(), '\0', line.size()))
            continue;
        if (line.size() > 1023)
            return -1;
        char szHeader[1024];
        memcpy(szHeader, line.c_str(), line.size() + 1);
        VLIBCStrTrimSpace(szHeader, nullptr);
        char *open = strchr(szHeader, '[');
        char *close = strrchr(szHeader, ']');
        if (!open || !close || close <= open)
            continue;
        *close = '\0';
        if (VLIBCSzListPush(ppList, open + 1) < 0)
            return -1;
    }
    // A file that cannot be read (a folder opens, then fails its reads) lists no names:
    // that is no file without sections.
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return (*ppList)->nItem;
}

int VLIBCFileEnumSection(const char *szFile, PVLIB_SZLIST *ppList)
{
    if (!szFile || !ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return EnumSections(szFile, ppList); });
}
