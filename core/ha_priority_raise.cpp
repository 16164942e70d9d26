/*
 * Saves both priorities before raising them. The destructor restores them only if the constructor
 * got as far as raising.
 */
#include "ha_internal.hpp"
#include "platform/ioprio.h"

namespace vlib {

HAPriorityRaise::HAPriorityRaise()
{
    if (VELMHAIsStorageCGICaller() == 1 && VELMHAGetPriority(&nice_, &ioprio_) == 1) {
        VELMHASetPriority(-15, VELM_IOPRIO_RT_HIGHEST);
        raised_ = true;
    }
}

HAPriorityRaise::~HAPriorityRaise()
{
    if (raised_)
        VELMHASetPriority(nice_, ioprio_);
}

}  // namespace vlib
