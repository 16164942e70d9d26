#include <stdio.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vspace_int.hpp"

namespace {

int CopyStatusFile()
{
    std::string from;
    if (!velm::VSpaceStatusPath(from))
        return -1;
    FILE *in = velm::VSpaceFileOpen(from, "r");
    if (!in)
        return 0;  // no status file: nothing to keep
    std::string text;
    std::string line;
    while (vlib::ReadLine(in, line))
        text += line;
    bool readOk = !ferror(in);
    fclose(in);
    if (!readOk) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    std::string to = vlib::rooted(velm::kVSpaceCopyFile);
    struct stat old;
    bool hadOld = stat(to.c_str(), &old) == 0;
    vlib::TempRewrite rw(to.c_str());
    if (rw.Open(hadOld ? &old : nullptr) < 0)
        return -1;
    if (!vlib::WriteAll(rw.Out(), text)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return rw.Commit();
}

}  // namespace

// The copy in /etc/space only keeps the layers over a restart: one that cannot be made is
// logged and is no failure, since the status file and the devices already say what exists.
int VELMVSpaceLayerArchive(void)
{
    try {
        if (CopyStatusFile() < 0)
            VLOG_ERR("failed to copy %s to %s [0x%04X %s:%d]", velm::kVSpaceStatusFile, velm::kVSpaceCopyFile,
                     VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return 0;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
