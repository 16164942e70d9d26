// The FIS directory and the kernel's private requests on partitions and records.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "mtd_log.hpp"
#include "updt/mtd.h"
#include "vlib/error.h"

// Reads the FIS directory of an MTD device and sends the kernel changes to a directory entry or a
// partition's size. The reading side pulls fixed 256-byte records one after another until an
// erased one, and turns each into host form; the changing side opens the device read-write, sends
// one request and closes it. Numbers in a record are big-endian and are put together byte by byte,
// so the host's own order does not matter: 00 01 00 00 gives 65536.
static uint32_t GetBE32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// The name is copied as raw bytes with no terminator added, so a reader must bound it by the
// field's size.
static void DecodeRecord(const unsigned char *raw, FIS_DIR_ENTRY *entry)
{
    memcpy(entry->name, raw, sizeof(entry->name));
    entry->flash_base = GetBE32(raw + 16);
    entry->mem_base = GetBE32(raw + 20);
    entry->size = GetBE32(raw + 24);
    entry->entry_point = GetBE32(raw + 28);
    entry->data_length = GetBE32(raw + 32);
    memcpy(entry->desc_rest, raw + 36, sizeof(entry->desc_rest));
}

// The room check and the size reported count in records of this length, while decoding indexes an
// array of the struct; the two agree only while the sizes are equal.
static_assert(sizeof(FIS_DIR_ENTRY) == VELM_FIS_RECORD_SIZE, "a FIS record is 256 bytes");

// Reads one whole record; false on a failing or short read (errno EIO for a short one).
static bool ReadRecord(PLAT_MTD *mtd, unsigned char *raw)
{
    size_t got = 0;
    // A read may bring less than was asked: after 100 bytes the next one asks for the remaining
    // 156. An interrupted read is repeated with nothing lost.
    while (got < VELM_FIS_RECORD_SIZE) {
        ssize_t n = PlatMtdRead(mtd, raw + got, VELM_FIS_RECORD_SIZE - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // The device ended before an erased record closed the directory.
            errno = EIO;
            return false;
        }
        got += (size_t)n;
    }
    return true;
}

int VELMMTDGetPartitionInfo(const char *szDevice, FIS_DIR_ENTRY *pBuf, int cbBuf, int *pcbOut)
{
    // A null pBuf is allowed and makes this a counting pass: the result is the number of records,
    // and *pcbOut the bytes a buffer for them needs.
    if (!szDevice || !pcbOut || (pBuf && cbBuf <= 0)) {
        MTD_LOG("parameter error");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PLAT_MTD *mtd = PlatMtdOpen(szDevice, O_RDONLY);
    if (!mtd) {
        MTD_LOG("fail to open mtd device, errno = %d", errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    unsigned char raw[VELM_FIS_RECORD_SIZE];
    int count = 0;
    int rc = -1;
    for (;;) {
        if (!ReadRecord(mtd, raw)) {
            MTD_LOG("failed to read from %s(errno = %d)", szDevice, errno);
            VLIB_ERR(VLIB_ERR_READ);
            break;
        }
        // Erased flash reads as 0xFF, so a record starting with that byte ends the directory.
        // *pcbOut is set only here and keeps its old value on failure.
        if (raw[0] == 0xFF) {
            *pcbOut = count * VELM_FIS_RECORD_SIZE;
            rc = count;
            break;
        }
        if (pBuf) {
            // A buffer of 600 bytes takes two records (512); a third would need 768 and fails the
            // call, with the first two already written.
            if ((long long)(count + 1) * VELM_FIS_RECORD_SIZE > cbBuf) {
                MTD_LOG("not enough memory");
                VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
                break;
            }
            DecodeRecord(raw, &pBuf[count]);
        }
        ++count;
    }
    PlatMtdClose(mtd);
    return rc;
}

int VELMMTDModifyFISEntry(const char *szDevice, const VELM_MTD_FIS_ENTRY *pEntry)
{
    if (!szDevice || !pEntry) {
        MTD_LOG("parameter error");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The padding is done on a copy, so the caller's entry stays as it was.
    VELM_MTD_FIS_ENTRY entry = *pEntry;
    // At most 15 characters; the rest of the 16 bytes is padding.
    size_t len = strnlen(entry.name, sizeof(entry.name) - 1);
    memset(entry.name + len, 0, sizeof(entry.name) - len);
    PLAT_MTD *mtd = PlatMtdOpen(szDevice, O_RDWR);
    if (!mtd) {
        MTD_LOG("fail to open mtd device %s, errno = %d", szDevice, errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int rc = PlatMtdIoctl(mtd, VELM_MTD_IOC_SET_FIS_ENTRY, &entry);
    if (rc != 0) {
        VLIBCLog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__,
                 szDevice, errno);
        VLIB_ERR(VLIB_ERR_IO);
    }
    PlatMtdClose(mtd);
    return rc == 0 ? 0 : -1;
}

int VELMMTDModifyPartitionSize(const char *szDevice, uint32_t offset, uint32_t size)
{
    if (!szDevice) {
        MTD_LOG("parameter error");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PLAT_MTD *mtd = PlatMtdOpen(szDevice, O_RDWR);
    if (!mtd) {
        MTD_LOG("fail to open mtd device %s, errno = %d", szDevice, errno);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    // Neither value is checked here; the driver's answer alone decides.
    VELM_MTD_PARTITION_SIZE part = {offset, size};
    int rc = PlatMtdIoctl(mtd, VELM_MTD_IOC_SET_PARTITION_SIZE, &part);
    if (rc != 0) {
        VLIBCLog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice,
                 errno);
        VLIB_ERR(VLIB_ERR_IO);
    }
    PlatMtdClose(mtd);
    return rc == 0 ? 0 : -1;
}
