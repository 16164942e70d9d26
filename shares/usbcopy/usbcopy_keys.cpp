/*
 * Maps a copy type to its key set, held in static storage, so callers never free it.
 */
#include "usbcopy_int.hpp"
#include "velm/usbcopy.h"

const velm::UsbCopyKeys *velm::UsbCopyKeysOf(int type)
{
    static const UsbCopyKeys usb = {"usbcopyfolder", "usbcopydev", "usbcopypath"};
    static const UsbCopyKeys sd = {"sdcopyfolder", "sdcopydev", "sdcopypath"};
    return type == USBCOPY_TYPE_USB ? &usb : type == USBCOPY_TYPE_SD ? &sd : nullptr;
}
