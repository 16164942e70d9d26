/*
 * Reads the destination folder set for a USB copy type from the system's settings file, the type
 * choosing the key; the reader's result is passed on unchanged.
 */
#include <new>
#include <string>

#include "usbcopy_int.hpp"
#include "velm/usbcopy.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

int USBCopyDestFolderRead(int type, char *szBuf, int cbBuf)
{
    const velm::UsbCopyKeys *keys = velm::UsbCopyKeysOf(type);
    if (!keys) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Building the rooted path can throw; it becomes an error and -1 here.
    try {
        return VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), keys->folder, szBuf,
                                    cbBuf, 0);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
