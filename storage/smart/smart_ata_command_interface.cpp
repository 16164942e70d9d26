// Requests through the ATA layer's drive commands: a block {command, LBA low, feature,
// count} followed by the data the drive returns.
#include <errno.h>
#include <string.h>

#include <memory>
#include <new>

#include "platform/drive.h"
#include "smart_int.hpp"
#include "velm/smart.h"
#include "velm/storage_err.h"
#include "vlib/error.h"

namespace {

// The block buffer of the drive-command request: the 4-byte block and room for the data.
constexpr size_t kBlockBufferSize = 126980;

// A packet device (bit 15 of identify word 0) answers the other identify command.
uint8_t IdentifyCommand(int fd, int request, uint8_t command)
{
    uint8_t id[512];
    if (PlatDriveRequest(fd, HDIO_GET_IDENTITY, id) != 0)
        return command;
    uint16_t word0;
    memcpy(&word0, id, sizeof(word0));
    if (!(word0 & 0x8000))
        return command;
    return request == SMART_REQ_IDENTIFY ? 0xA1 : 0xEC;
}

int Probe(int fd)
{
    if (PlatDriveRequest(fd, HDIO_DRIVE_CMD, nullptr) == 0 || errno == EINVAL)
        return 0;
    VLIB_ERR(VELM_ERR_DISK_IO);
    return -1;
}

}  // namespace

int SmartAtaCommandInterface(int fd, int request, void *data)
{
    if (request == SMART_REQ_PROBE)
        return Probe(fd);
    const velm::SmartRegs *regs = velm::SmartRequestRegs(request);
    if (!regs || request == SMART_REQ_IDLE || (regs->dataSize && !data))
        return -1;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kBlockBufferSize]());
    if (!buf) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    buf[0] = regs->command;
    buf[1] = regs->lbaLow;
    buf[2] = regs->feature;
    buf[3] = regs->count;
    if (request == SMART_REQ_IDENTIFY || request == SMART_REQ_PIDENTIFY)
        buf[0] = IdentifyCommand(fd, request, regs->command);
    if (PlatDriveRequest(fd, HDIO_DRIVE_CMD, buf.get()) != 0) {
        VLIB_ERR(VELM_ERR_DISK_IO);
        return -1;
    }
    if (regs->dataSize == 1)
        *static_cast<uint8_t *>(data) = buf[2];
    else if (regs->dataSize)
        memcpy(data, buf.get() + 4, SMART_BLOCK_SIZE);
    return 0;
}
