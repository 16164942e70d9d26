// Appends a new section at the end of a file, in place. The body format is checked
// before anything is opened or written, so a refused call leaves the file as it was.
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/sectfile.h"

static int AddSection(const char *szFile, const char *szSection, const VLIB_SZHASH *pHash,
                      const char *szFormat)
{
    vlib::FilePtr io(fopen(szFile, "a+"));
    if (!io) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string line;
    bool lastHadNewline = false;
    bool empty = true;
    while (vlib::ReadLine(io.get(), line)) {
        empty = false;
        lastHadNewline = line.back() == '\n';
        if (VLIBCFileMatchSection(line.c_str(), (int)line.size(), szSection) == 1)
            return 0;
    }
    if (ferror(io.get()))
        return -1;
    if ((empty || !lastHadNewline) && fputc('\n', io.get()) == EOF) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (VLIBCSzHash2File(io.get(), szSection, pHash, szFormat) < 0)
        return -1;
    if (fflush(io.get()) != 0 || fsync(fileno(io.get())) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 1;
}

int VLIBCFileAddSection(const char *szFile, const char *szSection, const VLIB_SZHASH *pHash,
                        const char *szFormat)
{
    if (!szFile || !szSection || !pHash) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!VLIBCFileCheckFormat(szFormat))
        return -1;
    return vlib::NoThrow([&] { return AddSection(szFile, szSection, pHash, szFormat); });
}
