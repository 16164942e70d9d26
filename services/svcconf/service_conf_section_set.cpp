/*
 * Registers one service section: it checks the request, looks for port conflicts, writes the
 * section into a definition file, checks the firewall registry, sets the router rule and can
 * restart services. RequestIsSound runs first, and the later code relies on it for terminated
 * strings and usable names. RegisterLocked does the steps under ServiceConfLock, with the conflict
 * check before the first write; checkFlags select the file, firewall and router steps. A failure
 * after a new file was created removes that file. Register restarts services only after
 * RegisterLocked has succeeded.
 */
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/firewall.h"
#include "velm/portconflict.h"
#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/proc_capture.hpp"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"

namespace {

// The port list of one direction as text. Joined gives the form VELMServiceConfPortsGet parses,
// such as "80,443/tcp".
struct PortTexts {
    char szPorts[1024] = "";
    char szProtocols[1024] = "";
    std::string Joined() const { return std::string(szPorts) + "/" + szProtocols; }
};

/* A text stored between double quotes on one line: no quote, no line end. */
bool IsQuotable(const char *szText)
{
    // SetValue puts the text between quotes and it is written as one key=value line, so such a
    // character would end the value early.
    return !strpbrk(szText, "\"\r\n");
}

/* One path component: not empty, no '/', not "." or "..". */
bool IsFileName(const char *szName)
{
    // The name is appended to the folder path, and a '/' or ".." would lead out of that folder.
    return *szName && !strchr(szName, '/') && strcmp(szName, ".") != 0 &&
           strcmp(szName, "..") != 0;
}

// Needed before string calls on request fields: without a null inside the N bytes they would read
// past the field.
template <size_t N>
bool Terminated(const char (&field)[N])
{
    return memchr(field, '\0', N) != nullptr;
}

bool RequestIsSound(const VELM_SERVICE_CONF_SET_REQ *pReq, const VELM_SERVICE_CONF_SECTION *pSec)
{
    if (!pReq || !pSec)
        return false;
    if ((pReq->restartMode != VELM_SERVICE_RESTART_NONE &&
         pReq->restartMode != VELM_SERVICE_RESTART_AFTER) ||
        pReq->restartFlags < 1 || pReq->restartFlags > 31 || pReq->writeMode < 1 ||
        pReq->writeMode > 3 || pReq->checkFlags < 1 || pReq->checkFlags > 31 ||
        pReq->dirSelector < 1 || pReq->dirSelector > 3)
        return false;
    // Both Terminated tests must come first, since the name tests that follow read up to a null.
    // "global" is refused because the reader takes that section for the file's own settings, not
    // for a service.
    if (!Terminated(pReq->szFileName) || !Terminated(pReq->szSectionName) ||
        !IsFileName(pReq->szFileName) || !velm::IsServiceName(pReq->szSectionName) ||
        strcmp(pReq->szSectionName, "global") == 0)
        return false;
    const char *texts[] = {pSec->szName,      pSec->szTitleKeySection, pSec->szTitleKey,
                           pSec->szTitle,     pSec->szDescKeySection,  pSec->szDescKey,
                           pSec->szDesc};
    const size_t sizes[] = {sizeof(pSec->szName),  sizeof(pSec->szTitleKeySection),
                            sizeof(pSec->szTitleKey), sizeof(pSec->szTitle),
                            sizeof(pSec->szDescKeySection), sizeof(pSec->szDescKey),
                            sizeof(pSec->szDesc)};
    // The arrays texts and sizes are parallel: a new field goes into both at the same position,
    // and the count 7 follows. memchr comes before IsQuotable, which reads up to the null.
    for (size_t i = 0; i < 7; i++) {
        if (!memchr(texts[i], '\0', sizes[i]) || !IsQuotable(texts[i]))
            return false;
    }
    // A key is read back split at its first ':': one in the section part would move the
    // rest into the key.
    return pSec->pDst && pSec->szTitle[0] && pSec->szDesc[0] &&
           !strchr(pSec->szTitleKeySection, ':') && !strchr(pSec->szDescKeySection, ':') &&
           strcmp(pSec->szName, pReq->szSectionName) == 0;
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

/* "section:key" when both parts are set, else empty. */
std::string KeyPair(const char *szSection, const char *szKey)
{
    // With one part missing the result is empty, and SetValue then removes the key from the
    // section.
    return *szSection && *szKey ? std::string(szSection) + ":" + szKey : std::string();
}

struct HashHolder {
    PVLIB_SZHASH p = nullptr;
    ~HashHolder() { VLIBCSzHashFree(p); }
};

bool SetValue(PVLIB_SZHASH *ppHash, const char *szKey, const std::string &value)
{
    // An empty value clears a key loaded from the file, so a section that loses its source ports
    // does not keep the old src.ports.
    if (value.empty()) {
        VLIBCSzHashRemoveKey(*ppHash, szKey);
        return true;
    }
    if (VLIBCSzHashSetValue(ppHash, szKey, Quoted(value).c_str()) >= 0)
        return true;
    VLOG_ERR("Failed ot set %s into Hash", szKey);
    return false;
}

/* Step 4: the section into the definition file. *pCreated tells whether the file is new. */
int WriteSection(const VELM_SERVICE_CONF_SET_REQ *pReq, const VELM_SERVICE_CONF_SECTION *pSec,
                 const PortTexts &dst, const PortTexts *pSrc, std::string &path, bool *pCreated)
{
    // The system folder wins whenever its bit is set, also when dirSelector is 3.
    std::string dir = vlib::rooted((pReq->dirSelector & VELM_SERVICE_CONF_DIR_SYSTEM)
                                       ? VELM_SERVICE_CONF_SYSTEM_DIR
                                       : VELM_SERVICE_CONF_LOCAL_DIR);
    path = dir + "/" + pReq->szFileName;
    struct stat st;
    // lstat does not follow links, so a link counts as not regular even when it leads to a regular
    // file; it is refused below instead of being written through.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (vlib::RunRooted("/bin/mkdir", "-p", dir.c_str()) != 0) {
            VLIB_ERR(VLIB_ERR_CHILD);
            VLOG_ERR("%s failed.(errno:%d/%m)", ("/bin/mkdir -p " + dir).c_str(), errno);
            return -1;
        }
        // Something stands at path although no regular file was seen above. Going on would mark it
        // as created here, and the caller's cleanup could then unlink it.
        if (lstat(path.c_str(), &st) == 0) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("Failed to touch %s", path.c_str());
            return -1;
        }
        if (VLIBCFileTouch(path.c_str()) != 0) {
            VLOG_ERR("Failed to touch %s", path.c_str());
            return -1;
        }
        *pCreated = true;
    }
    HashHolder hash;
    if (!(hash.p = VLIBCSzHashAlloc(1024))) {
        VLOG_ERR("Failed to alloc memory");
        return -1;
    }
    // Loading the current keys first keeps those that are not set below, as the write further down
    // takes the whole hash.
    int n = VLIBCFileGetSection(path.c_str(), pReq->szSectionName, &hash.p);
    if (n < 0) {
        VLOG_ERR("failed to get section(%s) from %s", pReq->szSectionName, path.c_str());
        return -1;
    }
    if (!SetValue(&hash.p, "port_forward", pSec->portForward == 1 ? "yes" : "no") ||
        !SetValue(&hash.p, "desc", pSec->szDesc) ||
        !SetValue(&hash.p, "desc_key", KeyPair(pSec->szDescKeySection, pSec->szDescKey)) ||
        !SetValue(&hash.p, "title", pSec->szTitle) ||
        !SetValue(&hash.p, "title_key", KeyPair(pSec->szTitleKeySection, pSec->szTitleKey)) ||
        !SetValue(&hash.p, "dst.ports", dst.Joined()) ||
        !SetValue(&hash.p, "src.ports", pSrc ? pSrc->Joined() : std::string()))
        return -1;
    if (pReq->writeMode != 1)
        return 0;
    // A result of 0 from the add call leads to the set call; only 1 from the last call made counts
    // as written.
    int written = VLIBCFileAddSection(path.c_str(), pSec->szName, hash.p, "%s=%s\n");
    if (written == 0)
        written = VLIBCFileSetSection(path.c_str(), pSec->szName, nullptr, hash.p, "%s=%s\n");
    if (written != 1) {
        VLOG_ERR("Failed to write section(%s) into %s[0x%04X %s:%d]", pSec->szName,
                 path.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

/* Step 6: the router rule; the tool's first output line decides. */
int SetRouterRule(const VELM_SERVICE_CONF_SET_REQ *pReq, const PortTexts &dst)
{
    // The tool gets ranges with '-': "20:21,80" is passed as "20-21,80".
    std::string ports(dst.szPorts);
    for (char &ch : ports) {
        if (ch == ':')
            ch = '-';
    }
    std::string output;
    std::string tool = vlib::rooted(VELM_SERVICE_ROUTER_TOOL);
    int status = vlib::RunCapture({tool, "--set", pReq->szSectionName, ports, dst.szProtocols,
                                   (pReq->restartFlags & VELM_SERVICE_RESTART_ROUTER) ? "yes" : "no"},
                                  output);
    if (status < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("popen failed (%s)[0x%04X %s:%d]", tool.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (output.empty()) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("get line failed: %m[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    // Without a line end find gives npos, and min then limits the line to 1023 characters.
    std::string line = output.substr(0, std::min(output.find('\n'), (size_t)1023));
    // A trailing carriage return would make the comparison below miss.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line == "Exceed max router rule") {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("Exceed max router rules![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

int RegisterLocked(const VELM_SERVICE_CONF_SET_REQ *pReq, const VELM_SERVICE_CONF_SECTION *pSec)
{
    // The lock object lives until this function returns, so the conflict check and the writes that
    // depend on it happen under one lock.
    velm::ServiceConfLock lock;
    if (!lock.Held())
        return -1;
    PortTexts dst, src;
    if (VELMServiceConfPortsToStr(pSec->pDst, dst.szPorts, sizeof(dst.szPorts), dst.szProtocols,
                                  sizeof(dst.szProtocols)) != 0 ||
        (pSec->pSrc && VELMServiceConfPortsToStr(pSec->pSrc, src.szPorts, sizeof(src.szPorts),
                                                 src.szProtocols, sizeof(src.szProtocols)) != 0)) {
        VLOG_ERR("Port to Str fail![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    VELM_SERVICE_CONF_PORT *pConflicts = nullptr;
    int conflict = VELMServiceIsPortConflict(pReq->szSectionName, dst.szPorts, dst.szProtocols,
                                             pReq->checkFlags, &pConflicts);
    // Only the sign of conflict is used from here on, so the list is freed before the branches
    // that return.
    VELMServiceConfPortFree(pConflicts);
    if (conflict < 0)
        return -1;
    if (conflict > 0) {
        VLIB_ERR(VLIB_ERR_REFUSED);
        VLOG_ERR("Port conflict with existing ports! (port: %s)[0x%04X %s:%d]",
                 dst.Joined().c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    std::string path;
    bool created = false;
    // path and created are captured by reference, so fail sees what WriteSection stored. Only a
    // file created by this call is removed; one that existed before is kept. The error record is
    // set again after unlink, so the caller gets the first cause.
    auto fail = [&] {
        if (created) {
            int code = VLIBCErrGet();
            const char *szFile = VLIBCErrFileGet();
            int line = VLIBCErrLineGet();
            unlink(path.c_str());
            VLIBCErrSetEx(code, szFile, line);
        }
        return -1;
    };
    if ((pReq->checkFlags & VELM_SERVICE_CHECK_SERVICES) &&
        WriteSection(pReq, pSec, dst, pSec->pSrc ? &src : nullptr, path, &created) != 0)
        return fail();
    /* A rule that names the service already is no reason to refuse it: only a registry
     * that cannot be read is. */
    if ((pReq->checkFlags & VELM_SERVICE_CHECK_FIREWALL) &&
        VELMFirewallServCheckExist(pReq->szSectionName) < 0)
        return fail();
    if ((pReq->checkFlags & VELM_SERVICE_CHECK_PORTFWD) && SetRouterRule(pReq, dst) != 0)
        return fail();
    return 0;
}

int Register(const VELM_SERVICE_CONF_SET_REQ *pReq, const VELM_SERVICE_CONF_SECTION *pSec)
{
    if (RegisterLocked(pReq, pSec) != 0)
        return -1;
    // Runs after RegisterLocked has returned and its lock object is gone. The registration stands
    // by then, so a failed restart is only logged and the result stays 0.
    if (pReq->restartMode == VELM_SERVICE_RESTART_AFTER &&
        VELMServiceConfServRestart(pReq->restartFlags) != 0)
        VLOG_ERR("Restart service fail[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
    return 0;
}

}  // namespace

int VELMServiceConfSectionSet(const VELM_SERVICE_CONF_SET_REQ *pReq,
                              const VELM_SERVICE_CONF_SECTION *pSection)
{
    if (!RequestIsSound(pReq, pSection)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return velm::Guarded(-1, [&] { return Register(pReq, pSection); });
}
