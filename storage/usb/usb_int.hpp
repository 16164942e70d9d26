// Internal helpers of the USB family.
#ifndef VELM_USB_INT_HPP
#define VELM_USB_INT_HPP

#include <string>
#include <vector>

namespace velm {

/* The non-empty fields of a line split at any byte of seps. */
std::vector<std::string> UsbSplit(const std::string &line, const char *seps);

/* A device name as the hot-plug tables give it: at least one byte, no '/', not "." or "..". */
bool UsbDevNameOk(const std::string &name);

/* Kind bit of a device name: 4 "lp", 8 "ip", 2 "sd" or "usb", else 1. */
int UsbKindOfName(const char *szName);

}  // namespace velm

#endif
