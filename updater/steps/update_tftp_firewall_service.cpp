// The TFTP service is registered with the firewall's service definitions: UDP port 69,
// which the router may forward.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/serviceconf.h"

namespace {

// Builds a firewall service definition in stages: the port is composed into pPorts, a section
// pointing at it into pSections, and a request then names the file and section to set. Each stage
// runs only if the one before it succeeded, and the result is 0 only when the last call succeeds
// too.
const char kFileName[] = "velm_tftpsys.sc";
const char kSectionName[] = "TFTP";

// N is deduced from the array, so the bound follows the field and a plain pointer does not
// compile; longer text is cut and still ends in a null byte.
template <size_t N>
void Copy(char (&field)[N], const char *szText)
{
    snprintf(field, N, "%s", szText);
}

VELM_SERVICE_CONF_SECTION TftpSection(VELM_SERVICE_CONF_PORT *pDst)
{
    VELM_SERVICE_CONF_SECTION sec{};
    Copy(sec.szName, kSectionName);
    Copy(sec.szTitleKeySection, "firewall");
    Copy(sec.szTitleKey, "firewall_service_opt_tftp");
    Copy(sec.szTitle, "TFTP");
    Copy(sec.szDescKeySection, "firewall");
    Copy(sec.szDescKey, "firewall_service_desc_tftp");
    Copy(sec.szDesc, "TFTP");
    sec.portForward = 1;
    // Only the pointer is stored: the ports stay the caller's and must live at least until the
    // section is composed.
    sec.pDst = pDst;
    return sec;
}

VELM_SERVICE_CONF_SET_REQ TftpRequest()
{
    VELM_SERVICE_CONF_SET_REQ req{};
    req.restartMode = VELM_SERVICE_RESTART_NONE;
    req.restartFlags = VELM_SERVICE_RESTART_FIREWALL;
    req.writeMode = 1;
    req.checkFlags = VELM_SERVICE_CHECK_SERVICES;
    Copy(req.szFileName, kFileName);
    Copy(req.szSectionName, kSectionName);
    req.dirSelector = VELM_SERVICE_CONF_DIR_SYSTEM;
    return req;
}

}  // namespace

int UpdateTftpFirewallService(void)
{
    std::string dir = vlib::rooted(VELM_SERVICE_CONF_SYSTEM_DIR);
    struct stat st;
    // A failed mkdir is only logged; the result depends on the calls below.
    if (stat(dir.c_str(), &st) != 0 && mkdir(dir.c_str(), 0755) != 0)
        STEP_ERR("failed to mkdir %s", VELM_SERVICE_CONF_SYSTEM_DIR);

    VELM_SERVICE_CONF_PORT port{};
    port.direction = VELM_SERVICE_PORT_DST;
    port.isRange = 0;
    port.protocol = VELM_SERVICE_PROTO_UDP;
    port.begin = 69;
    VELM_SERVICE_CONF_PORT *pPorts = nullptr;
    VELM_SERVICE_CONF_SECTION *pSections = nullptr;
    int ret = -1;
    if (VELMServiceComposePortInfo(&port, &pPorts) != 0) {
        STEP_ERR("Failed to compose the TFTP port[0x%04X %s:%d]", STEP_ERR_ARGS);
    } else {
        VELM_SERVICE_CONF_SECTION sec = TftpSection(pPorts);
        VELM_SERVICE_CONF_SET_REQ req = TftpRequest();
        if (VELMServiceComposeSectionInfo(&sec, &pSections) != 0)
            STEP_ERR("Failed to compose the TFTP section[0x%04X %s:%d]", STEP_ERR_ARGS);
        else if (VELMServiceConfSectionSet(&req, pSections) != 0)
            STEP_ERR("set section fail! (%s, %s)\n", kFileName, strerror(errno));
        else
            ret = 0;
    }
    // Every path past the mkdir reaches these frees, also when a compose call failed.
    VELMServiceConfSectionFree(pSections);
    VELMServiceConfPortFree(pPorts);
    return ret;
}
