// The disks of one port type among the block devices the kernel shows.
#include <glob.h>
#include <string.h>

#include <string>

#include "extdisk_int.hpp"
#include "velm/extdisk.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// The pattern's fixed part is the system root: its own special characters must match
// themselves.
std::string GlobEscaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // A root of "/tmp/a[1]" becomes "/tmp/a\[1\]"; glob honours the backslashes because it is
        // called without GLOB_NOESCAPE.
        if (strchr("*?[]\\", c))
            out += '\\';
        out += c;
    }
    return out;
}

const char *PatternOf(int type)
{
    // Five types share the sd* pattern and are separated later by VELMExternalDiskPortCheck. Types
    // without a pattern give null, which the caller reports as an error.
    switch (type) {
    case DISK_PORT_TYPE_INTERNAL:
    case DISK_PORT_TYPE_ESATA:
    case DISK_PORT_TYPE_EUNIT:
    case DISK_PORT_TYPE_USB:
    case DISK_PORT_TYPE_CACHE:
        return "/sys/block/sd*";
    case DISK_PORT_TYPE_VELMBOOT:
        return "/sys/block/velmboot";
    case DISK_PORT_TYPE_ISD:
        return "/sys/block/isd*";
    default:
        return nullptr;
    }
}

}  // namespace

int velm::ExtDiskPortNames(int type, std::vector<std::string> &names)
{
    const char *pattern = PatternOf(type);
    if (!pattern) {
        VLOG_ERR("disk port type doesn't exist");
        return -1;
    }
    std::string root = VLIBCRootGet();
    std::string full = GlobEscaped(root) + pattern;
    glob_t found;
    // Zeroed first, so that globfree is valid on the failure paths too.
    memset(&found, 0, sizeof(found));
    // Without GLOB_NOSORT the matches come back sorted, and their order carries over to names.
    int rc = glob(full.c_str(), 0, nullptr, &found);
    if (rc == GLOB_NOMATCH) {
        globfree(&found);
        return 0;
    }
    if (rc != 0) {
        if (rc == GLOB_ABORTED)
            VLOG_ERR("read error :%s", pattern);
        else if (rc == GLOB_NOSPACE)
            VLOG_ERR("out of memory to alloc glob function when looking for:%s", pattern);
        globfree(&found);
        return -1;
    }
    try {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const char *slash = strrchr(found.gl_pathv[i], '/');
            // Classification and callers want the bare device name, so the rooted directory is cut
            // off.
            const char *name = slash ? slash + 1 : found.gl_pathv[i];
            if ((int)VELMExternalDiskPortCheck(name) == type)
                names.emplace_back(name);
        }
    } catch (...) {
        // Growing names or classifying may throw; the glob result is released before the exception
        // goes on to the caller, which handles bad_alloc.
        globfree(&found);
        throw;
    }
    globfree(&found);
    // Also 1 when matches existed but none was of the wanted type, so names can still be empty.
    return 1;
}
