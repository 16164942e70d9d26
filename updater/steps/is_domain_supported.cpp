// Whether the model can be a member of a Windows domain; -1 when its factory defaults
// cannot be read, which says nothing about it.
#include "step_log.hpp"
#include "updt/steps.h"

int IsDomainSupported(void)
{
    return steps::DefaultsYes("supportdomain");
}
