// The domain's NetBIOS name, asked of its controllers' NetBIOS name service, kept in
// the private file "workgroup".
#include <string.h>

#include "join_int.hpp"
#include "vlib/log.h"

namespace {

const char kFunc[] = "WINIWorkgroup";

/* The name of the domain's group line ("#1c$ - #GROUP$"): the text from the line's
 * second character up to the first blank. A name that could not stand in a
 * configuration line is passed over like the "INet~Services" group. */
std::string GroupName(const std::string &output)
{
    for (const std::string &line : velm::OutputLines(output)) {
        if (line.find("#1c$ - #GROUP$") == std::string::npos || line.size() < 2)
            continue;
        std::string name = line.substr(1, line.find(' ', 1) - 1);
        if (name == "INet~Services")
            continue;
        if (name.find('\0') != std::string::npos || !velm::JoinNetbiosNameValid(name.c_str())) {
            VLOG_ERR("nmblookup gave a group name that cannot be used");
            continue;
        }
        return name;
    }
    return "";
}

int Workgroup(char *szBuf, size_t cbBuf, const char *szDCList)
{
    for (const std::string &entry : velm::ControllerEntries(szDCList)) {
        if (!velm::JoinRealmValid(entry.c_str()))
            continue;
        std::string output;
        const int status = velm::RunTool({velm::kNmblookup, "-A", entry}, nullptr, -1, &output);
        if (status < 0) {
            VLIBCLog(LOG_ERR, "%s(%d): %s fail", kFunc, __LINE__, velm::kNmblookup);
            VELMWinState1Set(kFunc, velm::kErrSystem);
            continue;
        }
        // A lookup that failed may have printed part of an answer: it names no group.
        std::string name = status == 0 ? GroupName(output) : "";
        if (name.empty()) {
            VLIBCLog(LOG_ERR, "didn't find workgroup name!! check target=%s", entry.c_str());
            continue;
        }
        if (name.size() >= cbBuf) {
            VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
            VELMWinState1Set(kFunc, velm::kErrSystem);
            return -1;
        }
        const std::string file = velm::PrivatePath("workgroup");
        if (velm::JoinFileWrite(file, "Workgroup: " + name + "\n") != 0) {
            if (VLIBCErrGet() == VLIB_ERR_OPEN)
                VLIBCLog(LOG_ERR, "%s(%d) failed to open %s", kFunc, __LINE__, file.c_str());
            else
                VLIBCLog(LOG_ERR, "%s(%d) failed to write %s", kFunc, __LINE__, file.c_str());
            VELMWinState1Set(kFunc, velm::kErrSystem);
            return -1;
        }
        memcpy(szBuf, name.c_str(), name.size() + 1);
        VLIBCLog(LOG_INFO, "get domain workgroup:%s", szBuf);
        return 0;
    }
    VELMWinState1Set(kFunc, "Can't get domain workgroup.");
    return -1;
}

}  // namespace

int WINIWorkgroup(char *szBuf, size_t cbBuf, const char *szDCList)
{
    if (!szBuf || !cbBuf || !szDCList) {
        VLIBCLog(LOG_ERR, "%s(%d) bad parameter", kFunc, __LINE__);
        VELMWinState1Set(kFunc, velm::kErrSystem);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] { return Workgroup(szBuf, cbBuf, szDCList); });
}
