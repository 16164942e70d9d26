// A migration row that has nothing to convert.
#include "updt/steps.h"

int MigrateNoop(void)
{
    return 0;
}
