// The versioned table's removal of "max protocol" from both smb.conf files.
#include "updt/steps.h"

int UpdateRemoveSmbMaxProtocol(void)
{
    return MigrateRemoveSmbMaxProtocol();
}
