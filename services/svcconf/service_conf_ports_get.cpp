/*
 * Turns text such as "80,8000:8010/tcp" into a linked list of port nodes. Parse splits at the
 * first '/', reads the protocols once for the whole text, then gives each comma-separated item to
 * PushItem, which pushes a node on a local list. The caller's list is set only when the whole text
 * is good; otherwise the partial list is freed.
 */
#include <stdlib.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool PortOf(std::string_view text, int *pPort)
{
    if (velm::ParsePort(text, pPort))
        return true;
    std::string shown(text);
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    VLOG_ERR("illegal ports number, port=%s, velmerr=[0x%04X %s:%d]", shown.c_str(),
             VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    return false;
}

/* One item ("p" or "a:b") into a new node pushed on *ppList. */
bool PushItem(std::string_view item, int direction, int bits, VELM_SERVICE_CONF_PORT **ppList)
{
    VELM_SERVICE_CONF_PORT node{};
    node.direction = direction;
    node.protocol = bits;
    size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
        if (!PortOf(item, &node.begin))
            return false;
    } else {
        // The two ends are kept as written, so "30:20" passes here; a second ':' lands in the end
        // part and is refused by ParsePort.
        node.isRange = 1;
        if (!PortOf(velm::TrimBlanks(item.substr(0, colon)), &node.begin) ||
            !PortOf(velm::TrimBlanks(item.substr(colon + 1)), &node.end))
            return false;
    }
    auto *pNode = static_cast<VELM_SERVICE_CONF_PORT *>(malloc(sizeof(node)));
    if (!pNode) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    *pNode = node;
    // Pushing in front reverses the order: "80,443" is listed as 443, then 80.
    pNode->pNext = *ppList;
    *ppList = pNode;
    return true;
}

int Parse(const char *szText, int direction, VELM_SERVICE_CONF_PORT **ppList)
{
    std::string_view text(szText);
    size_t slash = text.find('/');
    std::string_view ports = velm::TrimBlanks(text.substr(0, slash));
    int bits = 0;
    if (!velm::ParseProtocols(slash == std::string_view::npos ? std::string_view()
                                                                : text.substr(slash + 1),
                              &bits))
        return -1;
    VELM_SERVICE_CONF_PORT *pList = nullptr;
    while (true) {
        size_t comma = ports.find(',');
        // An empty item is refused, so "80," fails, unlike an empty protocol item.
        if (!PushItem(velm::TrimBlanks(ports.substr(0, comma)), direction, bits, &pList)) {
            VELMServiceConfPortFree(pList);
            return -1;
        }
        if (comma == std::string_view::npos)
            break;
        ports.remove_prefix(comma + 1);
    }
    *ppList = pList;
    return 0;
}

}  // namespace

int VELMServiceConfPortsGet(const char *szText, int direction, VELM_SERVICE_CONF_PORT **ppList)
{
    // *ppList must be null on entry, because Parse overwrites it and a list already there would be
    // lost.
    if (!szText || !ppList || *ppList ||
        (direction != VELM_SERVICE_PORT_SRC && direction != VELM_SERVICE_PORT_DST)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return velm::Guarded(-1, [&] { return Parse(szText, direction, ppList); });
}
