/*
 * Checks names before they go into paths and settings files, asks the NetBIOS tool for a host's
 * addresses, and holds the name-server locks for the life of an object.
 */
#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "net_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/proc_capture.hpp"
#include "vlib/root.h"

bool velm::NetIfNameValid(const char *szName)
{
    if (!szName || !*szName || strlen(szName) > 15 || strchr(szName, '/'))
        return false;
    // These two have no slash but would still lead to another directory.
    return strcmp(szName, ".") != 0 && strcmp(szName, "..") != 0;
}

std::vector<std::string> velm::NetBiosLookup(const std::string &host)
{
    std::vector<std::string> found;
    /* A name that begins like an option would be read as one by the tool. */
    if (host.empty() || host[0] == '-')
        return found;
    std::string output;
    if (vlib::RunCapture({vlib::rooted("/usr/velm/bin/nmblookup"), host}, output) < 0)
        return found;
    const std::string key = host + "<";
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? output.size() : end + 1;
        if (line.find(key) == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        // With no blank after the word the length is huge, and substr cuts it at the end of the
        // line.
        found.push_back(line.substr(start, line.find_first_of(" \t", start) - start));
    }
    return found;
}

bool velm::NetConfNameValid(const char *szName, size_t cbMax)
{
    // The terminator is looked for first, since the loop below runs until it meets one.
    if (!szName || !NetFieldTerminated(szName, cbMax) || !*szName)
        return false;
    for (const char *p = szName; *p; p++) {
        // isalnum is undefined for negative values, which a plain char can hold.
        if (!isalnum((unsigned char)*p) && *p != '.' && *p != '_' && *p != '-')
            return false;
    }
    return strcmp(szName, ".") != 0 && strcmp(szName, "..") != 0;
}

bool velm::NetFieldTerminated(const char *szField, size_t cbField)
{
    return memchr(szField, '\0', cbField) != nullptr;
}


namespace {
constexpr unsigned kNameServerLocks = VLIB_LOCK_VELMINFO | 0x100;
}  // namespace

velm::NameServerLock::NameServerLock()
{
    held_ = VLIBCFileLock(kNameServerLocks | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) == 0;
    if (!held_)
        VLOG_ERR("VLIBCFileLock failed.[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
}

velm::NameServerLock::~NameServerLock()
{
    if (!held_)
        return;
    // Unlocking may change the error state, so the caller's error is put back afterwards. If the
    // unlock itself fails, its own error is left standing.
    const int saved = VLIBCErrGet();
    const char *savedFile = VLIBCErrFileGet();
    const int savedLine = VLIBCErrLineGet();
    if (VLIBCFileUnlock(kNameServerLocks) == 0)
        VLIBCErrSetEx(saved, savedFile, savedLine);
}
