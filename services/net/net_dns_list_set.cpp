// The static name-server list: written to /etc/resolv.conf.static and applied through the
// DNS mode "static".
#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

static int ListSet(const VLIB_SZLIST *pList)
{
    std::string text;
    for (int i = 0; i < pList->nItem; i++) {
        const char *addr = VLIBCSzListGet(pList, i);
        if (!addr || !*addr || VLIBNetIPFamilyGet(addr) == 0) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        text += std::string("nameserver\t") + addr + "\n";
    }
    // The list is written and applied under the locks of the name-server settings: another
    // change's update would otherwise apply or remove it half-way.
    velm::NameServerLock lock;
    if (!lock.Held())
        return -1;
    const std::string file = vlib::rooted("/etc/resolv.conf.static");
    if (vlib::ReplaceFile(file.c_str(), text) != 0)
        return -1;
    return VLIBNetDNSModeSet("static") == 0 ? 0 : -1;
}

int VLIBNetDNSListSet(const VLIB_SZLIST *pList)
{
    if (!pList || pList->nItem <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return ListSet(pList); });
}
