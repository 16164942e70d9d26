// The updater program.
#include "updt/main.h"

int main(int argc, char *argv[])
{
    return UPDTMain(argc, argv, gUpdateStepTable, gMigrateStepTable);
}
