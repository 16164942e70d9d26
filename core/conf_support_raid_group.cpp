// Does the model support RAID groups? Asked once per process.
#include "conf_support_cached.hpp"
#include "vlib/velminfo.h"

static vlib::ConfSupportCache gSupportRaidGroup;

int VLIBCConfSupportRaidGroup(void)
{
    return vlib::ConfSupportCached("supportraidgroup", gSupportRaidGroup);
}
