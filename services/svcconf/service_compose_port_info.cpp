/*
 * Checks a port entry and puts a heap copy of it at the front of the caller's list. A refused
 * entry or a failed allocation leaves the list as it was.
 */
#include <stdlib.h>

#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool InPortRange(int port)
{
    return port >= 0 && port <= 65535;
}

bool NodeIsSound(const VELM_SERVICE_CONF_PORT *p)
{
    // The protocol must have the TCP bit, the UDP bit or both, and no other bit.
    if ((p->direction != VELM_SERVICE_PORT_SRC && p->direction != VELM_SERVICE_PORT_DST) ||
        (p->isRange != 0 && p->isRange != 1) ||
        !(p->protocol & (VELM_SERVICE_PROTO_TCP | VELM_SERVICE_PROTO_UDP)) ||
        (p->protocol & ~(VELM_SERVICE_PROTO_TCP | VELM_SERVICE_PROTO_UDP)) || !InPortRange(p->begin))
        return false;
    // The end counts only for a range, which may be a single port: 80 to 80 passes, 80 to 79 does
    // not.
    return !p->isRange || (InPortRange(p->end) && p->end >= p->begin);
}

}  // namespace

int VELMServiceComposePortInfo(const VELM_SERVICE_CONF_PORT *pPort,
                               VELM_SERVICE_CONF_PORT **ppList)
{
    if (!pPort || !ppList || !NodeIsSound(pPort)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    auto *pNode = static_cast<VELM_SERVICE_CONF_PORT *>(malloc(sizeof(VELM_SERVICE_CONF_PORT)));
    if (!pNode) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to allocate VELM_SERVICE_CONF_PORT! [0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    *pNode = *pPort;
    // Replaces the link copied from the source. Adding A and then B gives B, A, and *ppList must
    // be null or a valid list beforehand.
    pNode->pNext = *ppList;
    *ppList = pNode;
    return 0;
}
