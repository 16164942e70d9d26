// Requests as ATA PASS-THROUGH (16) commands in SCSI generic requests, for disks behind a
// SCSI-ATA translation layer.
#include <string.h>

#include "platform/drive.h"
#include "smart_int.hpp"
#include "velm/smart.h"
#include "vlib/log.h"

namespace {

constexpr int kProtocolNonData = 3;
constexpr int kProtocolPioIn = 4;
constexpr unsigned kTimeoutMs = 20000;

void CommandBlock(uint8_t *cdb, int request, const velm::SmartRegs &regs)
{
    memset(cdb, 0, 16);
    bool dataIn = regs.dataSize == SMART_BLOCK_SIZE;
    cdb[0] = 0x85;
    cdb[1] = (uint8_t)((dataIn ? kProtocolPioIn : kProtocolNonData) << 1);
    // 0x0E: data in, byte blocks counted in sectors; 0x0C: no data; 0x2C also asks for the
    // registers back (CK_COND).
    cdb[2] = dataIn ? 0x0E : request == SMART_REQ_CHECK_POWER_MODE ? 0x2C : 0x0C;
    cdb[4] = regs.feature;
    cdb[6] = regs.count;
    cdb[8] = regs.lbaLow;
    if (regs.command == velm::kSmartCommand) {
        cdb[10] = velm::kSmartLbaMid;
        cdb[12] = velm::kSmartLbaHigh;
    }
    cdb[14] = regs.command;
}

// The request failed although the call succeeded: the host adapter or the driver reports
// an error, or the device a check condition that carries no mere register return.
bool StatusFailed(const sg_io_hdr_t &h, const uint8_t *sense)
{
    if (h.host_status != 0 || (h.driver_status & 0x07) != 0)
        return true;
    if (h.status == 0)
        return false;
    if (h.status != 0x02 || h.sb_len_wr < 3)
        return true;
    bool descriptor = (sense[0] & 0x7F) >= 0x72;
    uint8_t key = (descriptor ? sense[1] : sense[2]) & 0x0F;
    return key != 0x00 && key != 0x01;  // NO SENSE, RECOVERED ERROR
}

}  // namespace

int SmartSatCommandInterface(int fd, int request, void *data)
{
    if (request == SMART_REQ_PROBE)
        return 0;
    const velm::SmartRegs *regs = velm::SmartRequestRegs(request);
    if (!regs || request == SMART_REQ_IDLE) {
        VLOG_ERR("unknown command:%d \n", request);
        return -1;
    }
    if (regs->dataSize && !data)
        return -1;
    uint8_t cdb[16], sense[32] = {0};
    CommandBlock(cdb, request, *regs);
    sg_io_hdr_t h;
    memset(&h, 0, sizeof(h));
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_NONE;
    if (regs->dataSize == SMART_BLOCK_SIZE) {
        memset(data, 0, SMART_BLOCK_SIZE);
        h.dxfer_direction = SG_DXFER_FROM_DEV;
        h.dxfer_len = SMART_BLOCK_SIZE;
        h.dxferp = data;
    }
    h.cmd_len = sizeof(cdb);
    h.cmdp = cdb;
    h.mx_sb_len = sizeof(sense);
    h.sbp = sense;
    h.timeout = kTimeoutMs;
    if (PlatDriveRequest(fd, SG_IO, &h) != 0 || StatusFailed(h, sense)) {
        VLOG_ERR("sat ioctl HDIO_DRIVE_CMD error \n");
        return -1;
    }
    if (request == SMART_REQ_CHECK_POWER_MODE && h.sb_len_wr > 13)
        *static_cast<uint8_t *>(data) = sense[13];
    return 0;
}
