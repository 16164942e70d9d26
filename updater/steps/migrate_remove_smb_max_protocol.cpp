// The file service negotiates its protocol on its own: "max protocol" leaves the factory
// and the current smb.conf.
#include "step_log.hpp"
#include "updt/steps.h"

int MigrateRemoveSmbMaxProtocol(void)
{
    int retDefaults = RemoveSmbMaxProtocol(vlib::rooted("/usr/velm/etc.defaults/smb.conf").c_str());
    int retCurrent = RemoveSmbMaxProtocol(vlib::rooted("/usr/velm/etc/smb.conf").c_str());
    return retDefaults < 0 || retCurrent < 0 ? -1 : 0;
}
