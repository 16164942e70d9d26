// Requests through the private SCSI request of the SoC's Marvell SATA controller: two
// 32-bit lengths, then the command bytes, over which the answer comes back.
#include <errno.h>
#include <string.h>

#include "platform/drive.h"
#include "smart_int.hpp"
#include "velm/smart.h"
#include "vlib/log.h"

namespace {

// The two 4-byte lengths plus the kLength bytes that follow them: 8 + 540 = 548.
constexpr size_t kRequestSize = 548;
constexpr uint32_t kLength = 540;

}  // namespace

int SmartMarvellCommandInterface(int fd, int request, void *data)
{
    // Null for the probe, which therefore skips the block setup below and sends a null argument.
    const velm::SmartRegs *regs = velm::SmartRequestRegs(request);
    // Idle returns nothing but still needs data, because its count byte is read from there.
    if (request != SMART_REQ_PROBE && (!regs || ((regs->dataSize || request == SMART_REQ_IDLE) && !data)))
        return -1;
    uint8_t block[kRequestSize] = {0};
    void *arg = nullptr;
    uint8_t *cmd = block + 8;
    if (regs) {
        memcpy(block, &kLength, 4);
        memcpy(block + 4, &kLength, 4);
        cmd[0] = 0x0C;
        cmd[4] = 0x06;
        cmd[6] = regs->command;
        cmd[7] = regs->lbaLow;
        cmd[8] = regs->feature;
        cmd[9] = request == SMART_REQ_IDLE ? *static_cast<const uint8_t *>(data) : regs->count;
        arg = block;
    }
    if (PlatDriveRequest(fd, SCSI_IOCTL_SEND_COMMAND, arg) != 0) {
        // EINVAL in answer to the probe's null argument counts as success.
        if (request == SMART_REQ_PROBE && errno == EINVAL)
            return 0;
        VLOG_ERR("marvell ioctl SCSI_IOCTL_SEND_COMMAND error \n");
        return -1;
    }
    // The answer has replaced the command bytes: a one-byte result sits where the count was, and a
    // 512-byte one starts at cmd + 6, filling bytes 14 to 525 of the block.
    if (regs && regs->dataSize == 1)
        *static_cast<uint8_t *>(data) = cmd[9];
    else if (regs && regs->dataSize)
        memcpy(data, cmd + 6, SMART_BLOCK_SIZE);
    return 0;
}
