/*
 * Small text helpers shared by the USB code: a field splitter, a check on device names and a
 * mapping from name prefix to kind.
 */
#include <string.h>

#include "usb_int.hpp"
#include "velm/usb.h"

std::vector<std::string> velm::UsbSplit(const std::string &line, const char *seps)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        // Skipping the whole run of separators means no empty fields: "a = b" split at blanks and
        // '=' gives "a" and "b".
        size_t start = line.find_first_not_of(seps, pos);
        if (start == std::string::npos)
            break;
        size_t end = line.find_first_of(seps, start);
        if (end == std::string::npos)
            end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

bool velm::UsbDevNameOk(const std::string &name)
{
    // Callers append the name to folders such as /dev/, so a slash or ".." would lead to another
    // place.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

int velm::UsbKindOfName(const char *szName)
{
    if (strncmp(szName, "lp", 2) == 0)
        return USB_DEV_PRINTER;
    if (strncmp(szName, "ip", 2) == 0)
        return USB_DEV_IP;
    if (strncmp(szName, "sd", 2) == 0 || strncmp(szName, "usb", 3) == 0)
        return USB_DEV_DISK;
    return USB_DEV_OTHER;
}
