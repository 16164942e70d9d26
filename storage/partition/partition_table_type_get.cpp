/*
 * Tells MS-DOS and GPT disks apart from sector 0 alone; without the 0x55 0xAA signature the disk
 * counts as having no table.
 */
#include "velm/disk.h"
#include "velm/partition.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMPartitionTableTypeGet(const char *szDevPath, int *pType)
{
    if (!szDevPath || !pType) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    unsigned char sector[512];
    if (VELMReadOneSectorFromDev(szDevPath, 0, sector) != 0) {
        VLOG_ERR("VELMReadOneSectorFromDev failed. szDevPath=[%s], errno=[0x%04X]", szDevPath,
                 VLIBCErrGet());
        return -1;
    }
    int type = PARTITION_TABLE_NONE;
    if (sector[510] == 0x55 && sector[511] == 0xAA) {
        type = PARTITION_TABLE_MSDOS;
        // Entries start at byte 446 and take 16 bytes, with the type at offset 4: bytes 450, 466,
        // 482 and 498. Type 0xEE is GPT's protective entry.
        for (int i = 0; i < 4; ++i)
            if (sector[450 + 16 * i] == 0xEE)
                type = PARTITION_TABLE_GPT;
    }
    VLOG_ERR("pTable %d", type);
    *pType = type;
    return 0;
}
