// The temperature of a running disk from its SMART attributes: 194, or 190 when a disk
// has no 194. Readings of 201 or more are no temperature and count as 0.
#include <stdint.h>

#include "disk_int.hpp"
#include "smart/smart_int.hpp"
#include "velm/disk.h"
#include "velm/smart.h"
#include "vlib/log.h"

namespace {

constexpr int kSasTemperature = 15;
constexpr int kImplausible = 201;

int SasTemperature(const char *szDevPath)
{
    velm::Fd fd(velm::SmartDeviceOpen(szDevPath));
    if (!fd.ok()) {
        VLOG_ERR("open %s failed.", szDevPath);
        return -1;
    }
    uint8_t answer[SMART_BLOCK_SIZE] = {0};
    if (SmartSasCommandInterface(fd.get(), kSasTemperature, answer) != 0) {
        VLOG_ERR("sas_command_interface get temp failed.");
        return -1;
    }
    return answer[9];
}

int AtaTemperature(const char *szDevPath)
{
    uint8_t values[SMART_BLOCK_SIZE];
    if (SmartDataRead(szDevPath, values, nullptr) != 0) {
        VLOG_ERR("read value %s fail", szDevPath);
        return -1;
    }
    int t = SmartTemperatureAttrGet(values);
    return t >= 0 ? t : SmartAirflowTemperatureAttrGet(values);
}

}  // namespace

int VELMDiskTemperatureGet(const char *szDevPath)
{
    if (!szDevPath || VELMDiskIsRunning(szDevPath) == 0)
        return -1;
    int t = VELMDiskKindGet(szDevPath) == 2 ? SasTemperature(szDevPath) : AtaTemperature(szDevPath);
    if (t < 0)
        return -1;
    return t >= kImplausible ? 0 : t;
}
