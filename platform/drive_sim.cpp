// The simulated drive's four requests: each decodes the ATA command from its own block,
// journals the block as sent, runs the command and answers the way that interface does.
#include <errno.h>
#include <string.h>

#include <string>

#include "drive_sim.hpp"
#include "platform/drive.h"

namespace {

using platsim::AtaOutcome;
using platsim::AtaTaskFile;

std::string Result(int rc, int err)
{
    return rc < 0 ? "-1 errno=" + std::to_string(err) : std::to_string(rc);
}

int Answer(const std::string &folder, const char *name, const void *bytes, size_t size, int err)
{
    platsim::DriveJournal(folder, name, bytes, size, Result(err ? -1 : 0, err));
    errno = err;
    return err ? -1 : 0;
}

// Both the drive-command block and the Marvell command carry {command, LBA low, feature,
// count} in a row.
AtaTaskFile FourRegisters(const unsigned char *p)
{
    AtaTaskFile tf;
    tf.command = p[0];
    tf.lbaLow = p[1];
    tf.feature = p[2];
    tf.count = p[3];
    return tf;
}

// {command, LBA low, feature, count}, then count × 512 bytes of data.
int DriveCmd(const std::string &folder, unsigned char *block)
{
    if (!block)
        return Answer(folder, "HDIO_DRIVE_CMD", nullptr, 0, EINVAL);
    unsigned char sent[4];
    memcpy(sent, block, 4);
    AtaOutcome out = platsim::DriveAtaCommand(folder, FourRegisters(block));
    if (out.aborted)
        return Answer(folder, "HDIO_DRIVE_CMD", sent, 4, EIO);
    block[2] = out.countOut;
    memcpy(block + 4, out.data.data(), out.data.size());
    return Answer(folder, "HDIO_DRIVE_CMD", sent, 4, 0);
}

// The kernel's copy of the identify data: 256 words in this host's order.
int Identity(const std::string &folder, unsigned char *buf)
{
    std::string block;
    if (!buf)
        return Answer(folder, "HDIO_GET_IDENTITY", nullptr, 0, EINVAL);
    if (platsim::DriveFailure(folder, 0, 0, true) != 0 || !platsim::DriveBlockRead(folder, "identify", block))
        return Answer(folder, "HDIO_GET_IDENTITY", nullptr, 0, EIO);
    for (size_t i = 0; i < 512; i += 2) {
        uint16_t word = (uint16_t)((uint8_t)block[i] | (uint8_t)block[i + 1] << 8);
        memcpy(buf + i, &word, 2);
    }
    return Answer(folder, "HDIO_GET_IDENTITY", nullptr, 0, 0);
}

// Sense data in descriptor format with an ATA status return descriptor.
void Sense(sg_io_hdr_t *h, uint8_t key, uint8_t ascq, uint8_t count, uint8_t status, uint8_t error)
{
    unsigned char sense[22] = {0x72, key, 0x00, ascq, 0, 0, 0, 14, 0x09, 0x0C, 0, error, 0, count,
                               0, 0, 0, 0, 0, 0, 0, status};
    size_t n = h->mx_sb_len < sizeof(sense) ? h->mx_sb_len : sizeof(sense);
    if (h->sbp && n)
        memcpy(h->sbp, sense, n);
    h->sb_len_wr = (unsigned char)n;
    h->status = 0x02;  // CHECK CONDITION
    h->masked_status = 0x01;
    h->driver_status = 0x08;  // sense data valid
}

// An ATA PASS-THROUGH (16) command in a SCSI generic request.
int SgIo(const std::string &folder, sg_io_hdr_t *h)
{
    if (!h || h->interface_id != 'S' || !h->cmdp || h->cmd_len != 16)
        return Answer(folder, "SG_IO", h && h->cmdp ? h->cmdp : nullptr, h ? h->cmd_len : 0, EINVAL);
    const unsigned char *cdb = h->cmdp;
    h->status = h->masked_status = h->sb_len_wr = 0;
    h->host_status = h->driver_status = 0;
    h->resid = 0;
    if (cdb[0] != 0x85) {
        Sense(h, 0x05, 0x00, 0, 0, 0);  // ILLEGAL REQUEST
    } else {
        AtaTaskFile tf;
        tf.feature = cdb[4];
        tf.count = cdb[6];
        tf.lbaLow = cdb[8];
        tf.lbaMid = cdb[10];
        tf.lbaHigh = cdb[12];
        tf.command = cdb[14];
        tf.lbaMidHighGiven = true;
        int failure = platsim::DriveFailure(folder, tf.command, tf.feature);
        AtaOutcome out = platsim::DriveAtaCommand(folder, tf);
        if (failure == 2) {
            h->host_status = 0x07;  // DID_ERROR
        } else if (failure == 3) {
            h->driver_status = 0x04;  // DRIVER_ERROR
        } else if (out.aborted) {
            Sense(h, 0x0B, 0x00, 0, 0x51, 0x04);  // ABORTED COMMAND: ATA status ERR, error ABRT
        } else {
            if (h->dxfer_direction == SG_DXFER_FROM_DEV && h->dxferp) {
                size_t n = out.data.size() < h->dxfer_len ? out.data.size() : h->dxfer_len;
                memcpy(h->dxferp, out.data.data(), n);
                h->resid = (int)(h->dxfer_len - n);
            }
            if (cdb[2] & 0x20)  // CK_COND: the registers come back as sense data
                Sense(h, 0x01, 0x1D, out.countOut, 0x50, 0);
        }
    }
    std::string result = h->status ? "check" : h->host_status ? "host" : h->driver_status ? "driver" : "0";
    platsim::DriveJournal(folder, "SG_IO", cdb, 16, result);
    return 0;
}

// The Marvell SoC controller's private request: two 32-bit lengths, then the command
// bytes; the answer is written over them from command byte 6 on.
int MarvellCmd(const std::string &folder, unsigned char *block)
{
    constexpr size_t kSize = 548;
    if (!block)
        return Answer(folder, "SCSI_IOCTL_SEND_COMMAND", nullptr, 0, EINVAL);
    unsigned char sent[kSize];
    memcpy(sent, block, kSize);
    unsigned char *cmd = block + 8;
    if (cmd[0] != 0x0C || cmd[4] != 0x06)
        return Answer(folder, "SCSI_IOCTL_SEND_COMMAND", sent, kSize, EINVAL);
    AtaOutcome out = platsim::DriveAtaCommand(folder, FourRegisters(cmd + 6));
    if (out.aborted)
        return Answer(folder, "SCSI_IOCTL_SEND_COMMAND", sent, kSize, EIO);
    if (!out.data.empty())
        memcpy(cmd + 6, out.data.data(), 512);
    else
        cmd[9] = out.countOut;
    return Answer(folder, "SCSI_IOCTL_SEND_COMMAND", sent, kSize, 0);
}

}  // namespace

int platsim::DriveSimulate(int fd, unsigned long request, void *pArg)
{
    std::string folder = DriveFolder(fd);
    if (folder.empty()) {
        errno = ENOTTY;
        return -1;
    }
    auto *bytes = static_cast<unsigned char *>(pArg);
    switch (request) {
    case HDIO_DRIVE_CMD:
        return DriveCmd(folder, bytes);
    case HDIO_GET_IDENTITY:
        return Identity(folder, bytes);
    case SG_IO:
        return SgIo(folder, static_cast<sg_io_hdr_t *>(pArg));
    case SCSI_IOCTL_SEND_COMMAND:
        return MarvellCmd(folder, bytes);
    default:
        errno = ENOTTY;
        return -1;
    }
}
