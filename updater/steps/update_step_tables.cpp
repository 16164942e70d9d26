// The tables of configuration steps the updater runs: the versioned table at the end of an
// update and in the configuration mode, the migration table in the configuration mode.
// Each ends with the row {0, NULL, 5}.
#include "updt/main.h"

const CONFIGUPDATESTEP gUpdateStepTable[] = {
    {0, nullptr, CONFIG_UPDATE_ALL},
};

const CONFIGUPDATESTEP gMigrateStepTable[] = {
    {0, nullptr, CONFIG_UPDATE_ALL},
};
