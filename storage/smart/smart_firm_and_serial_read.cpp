// The firmware revision and serial number of a disk from its identify data.
#include <stdint.h>

#include "disk/disk_int.hpp"
#include "smart_int.hpp"
#include "velm/smart.h"
#include "vlib/log.h"

namespace {

constexpr const char *kFunc = "SmartFirmAndSerialRead";
constexpr int kSasSerial = 11;
constexpr int kSerialOffset = 20, kSerialLength = 20;
constexpr int kFirmwareOffset = 46, kFirmwareLength = 8;
constexpr uint8_t kSignature = 0xA5;

// Drives put the integrity signature in the low byte of word 255 (byte 510) and the
// checksum in its high byte; a byte-swapped copy has them the other way round. Either
// way a block that carries the signature must sum to 0.
bool IdentifyIntact(const uint8_t *id)
{
    if (id[510] != kSignature && id[511] != kSignature)
        return true;
    return SmartChecksum(id) == 0;
}

int IdentifyRead(const char *szDevPath, int fd, uint8_t *id)
{
    SMART_COMMAND_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    if (iface == SmartSasCommandInterface) {
        if (iface(fd, kSasSerial, id) != 0)
            VLOG_ERR("sas_command_interface get temp failed.");
        return -1;
    }
    if (iface(fd, SMART_REQ_IDENTIFY, id) != 0 && iface(fd, SMART_REQ_PIDENTIFY, id) != 0)
        return -1;
    if (!IdentifyIntact(id)) {
        VLIBCLog(LOG_ERR, "Read identify failed\n");
        return -1;
    }
    return 0;
}

}  // namespace

int SmartFirmAndSerialRead(const char *szDevPath, char *szFirmware, int cbFirmware, char *szSerial,
                           int cbSerial)
{
    if (!szDevPath || !szFirmware || !szSerial || cbFirmware < kFirmwareLength + 1 ||
        cbSerial < kSerialLength + 1) {
        VLIBCLog(LOG_ERR, "%s(%d) bad parameter", kFunc, __LINE__);
        return -1;
    }
    velm::Fd fd(velm::SmartDeviceOpen(szDevPath));
    if (!fd.ok()) {
        VLIBCLog(LOG_ERR, "%s(%d) open device %s fail", kFunc, __LINE__, szDevPath);
        return -1;
    }
    if (SmartEnable(szDevPath, fd.get()) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) enable smart %s fail", kFunc, __LINE__, szDevPath);
        return -1;
    }
    uint8_t id[SMART_BLOCK_SIZE] = {0};
    if (IdentifyRead(szDevPath, fd.get(), id) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) AtaSmartFirmAndSerialRead fail", kFunc, __LINE__);
        return -1;
    }
    SmartIdStringFormat(szSerial, id + kSerialOffset, kSerialLength);
    SmartIdStringFormat(szFirmware, id + kFirmwareOffset, kFirmwareLength);
    return 0;
}
