/*
 * Writes a port list back as two strings, the ports and the protocol names, with the ports in list
 * order. Render builds both strings in full and checks both sizes before it copies, so a failure
 * leaves the caller's buffers untouched. One protocol string covers the whole list, so the nodes
 * must share the same protocol bits.
 */
#include <string.h>

#include <algorithm>
#include <string>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

int Render(const VELM_SERVICE_CONF_PORT *pList, char *szPorts, int cbPorts, char *szProtocols,
           int cbProtocols)
{
    const int bits = pList->protocol;
    std::string ports;
    for (const VELM_SERVICE_CONF_PORT *p = pList; p; p = p->pNext) {
        if (p->protocol != bits) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            VLOG_ERR("Different protocol in port linked list[0x%04X %s:%d]", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
        if (!ports.empty())
            ports += ',';
        // A range is written low to high whichever way it was stored: 30 and 20 give "20:30".
        if (p->isRange)
            ports += std::to_string(std::min(p->begin, p->end)) + ":" +
                     std::to_string(std::max(p->begin, p->end));
        else
            ports += std::to_string(p->begin);
    }
    std::string protocols = velm::ProtocolNames(bits);
    // The >= leaves room for the terminating null: a buffer of 4 takes "443" but not "8080".
    if (ports.size() >= (size_t)cbPorts || protocols.size() >= (size_t)cbProtocols) {
        VLIB_ERR(velm::kErrOutputTooLarge);
        VLOG_ERR("input array too small[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    memcpy(szPorts, ports.c_str(), ports.size() + 1);
    memcpy(szProtocols, protocols.c_str(), protocols.size() + 1);
    return 0;
}

}  // namespace

int VELMServiceConfPortsToStr(const VELM_SERVICE_CONF_PORT *pList, char *szPorts, int cbPorts,
                              char *szProtocols, int cbProtocols)
{
    // Only the first node's protocol needs testing here, as Render compares the others with it.
    if (!pList || !szPorts || cbPorts < 1 || !szProtocols || cbProtocols < 1 ||
        !(pList->protocol & (VELM_SERVICE_PROTO_TCP | VELM_SERVICE_PROTO_UDP))) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return velm::Guarded(-1, [&] {
        return Render(pList, szPorts, cbPorts, szProtocols, cbProtocols);
    });
}
