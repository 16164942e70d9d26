// Does the model support RAID? Asked once per process.
#include "conf_support_cached.hpp"
#include "vlib/velminfo.h"

static vlib::ConfSupportCache gSupportRaid;

int VLIBCConfSupportRaid(void)
{
    return vlib::ConfSupportCached("supportraid", gSupportRaid);
}
