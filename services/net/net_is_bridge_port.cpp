/*
 * Tells whether an interface belongs to a bridge by the brport entry Linux keeps for it in sysfs;
 * an invalid name sets an error and gives 0.
 */
#include <unistd.h>

#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/root.h"

int VLIBNetIsBridgePort(const char *szName)
{
    if (!velm::NetIfNameValid(szName)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::Guarded(0, [&] {
        std::string path = vlib::rooted(std::string("/sys/class/net/") + szName + "/brport");
        return access(path.c_str(), R_OK) == 0 ? 1 : 0;
    });
}
