// Whether the model can be a member of a Windows domain.
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/velminfo.h"

int IsDomainSupported(void)
{
    return VLIBCConfSupportCheck("supportdomain") == 1 ? 1 : 0;
}
