/*
 * Answers 1 or 0 whether the volume holding a path may be written, a failed look-up counting as 0.
 */
#include "shareset_int.hpp"
#include "velm/volume.h"
#include "vlib/log.h"

int ShareVolumeWritableCheck(const char *szPath)
{
    VELMVOLINFOLIST vol = {};
    if (VELMMountVolInfoGet(szPath, &vol) != 0) {
        VLOG_ERR("VELMMountVolInfoGet() failed[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return 0;
    }
    if (!vol.mounted) {
        VLIB_ERR(VELM_ERR_VOL_NOT_MOUNTED);
        return 0;
    }
    // USB and SATA volumes pass even with the writable flag unset; other types need it.
    if (vol.writable || vol.volType == VOLUME_TYPE_USB || vol.volType == VOLUME_TYPE_SATA)
        return 1;
    VLIB_ERR(VLIB_ERR_READONLY_FS);
    return 0;
}
