// Internal pieces of the copy destination.
#ifndef VELM_USBCOPY_INT_HPP
#define VELM_USBCOPY_INT_HPP

namespace velm {

/* The keys of one copy type. */
struct UsbCopyKeys {
    const char *folder;  // of /etc/velminfo.conf
    const char *dev;     // of /tmp/usbdiskapplying
    const char *path;
};

/* The keys of type 1 (USB) or 2 (SD); null for other types. */
const UsbCopyKeys *UsbCopyKeysOf(int type);

}  // namespace velm

#endif
