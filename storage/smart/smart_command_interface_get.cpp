// The command interface of a disk: SAT or SAS by the disk's kind, the Marvell SoC
// controller's own request for its disks, plain ATA drive commands for all others.
#include "velm/disk.h"
#include "velm/smart.h"

SMART_COMMAND_INTERFACE SmartCommandInterfaceGet(const char *szDevPath)
{
    switch (VELMDiskKindGet(szDevPath)) {
    case 1:
        return SmartSatCommandInterface;
    case 2:
        return SmartSasCommandInterface;
    default:
        break;
    }
    if (VELMDiskIsMvSocDriver(szDevPath) == 1)
        return SmartMarvellCommandInterface;
    return SmartAtaCommandInterface;
}
