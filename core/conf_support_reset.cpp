// Tests change the model between cases; the cached capability answers start over.
#include "conf_support_cached.hpp"
#include "vlib/velminfo.h"

unsigned vlib::gConfSupportGeneration = 0;

void VLIBCConfSupportReset(void)
{
    ++vlib::gConfSupportGeneration;
}
