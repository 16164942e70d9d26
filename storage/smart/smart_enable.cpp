// Turns a disk's SMART operations on.
#include "velm/smart.h"
#include "vlib/log.h"

namespace {

constexpr int kSasModeSenseCurrent = 19;

}  // namespace

// Returns 0 only when a non-SAS interface accepts the enable request; with the SAS interface the
// result is -1 whatever the mode sense gives.
int SmartEnable(const char *szDevPath, int fd)
{
    SMART_COMMAND_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    if (iface == SmartSasCommandInterface) {
        unsigned char page[SMART_BLOCK_SIZE];
        if (iface(fd, kSasModeSenseCurrent, page) != 0) {
            VLOG_ERR("sas_command_interface SCSI_MOD_SENSE_CURRENT failed.");
            VLOG_ERR("ScsiSmartEnable failed.");
        }
        return -1;
    }
    // This request returns no data, so the interfaces accept a null buffer.
    if (iface(fd, SMART_REQ_ENABLE, nullptr) != 0) {
        VLOG_ERR("AtaSmartEnable failed.");
        return -1;
    }
    return 0;
}
