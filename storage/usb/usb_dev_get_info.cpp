/*
 * Describes one USB device by finding its record in the kernel's device list. VELMUSBDevGetInfo
 * turns the name into a bus and device number, and USBDevInfoParse reads the list line by line,
 * gathering each record in a Collected until the numbers match. Finish then adds the kind, the
 * names from the USB map and an identity string, and only there is the caller's structure written.
 * A failed call therefore leaves it as it was.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "storage_int.hpp"
#include "usb_int.hpp"
#include "velm/usb.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/strtrim.h"

namespace {

constexpr const char *kFunc = "VELMUSBDevGetInfo";

using Tokens = std::vector<std::string>;

/* The token after key, or "" when the key is absent or last. */
std::string After(const Tokens &t, const char *key)
{
    // The loop stops one short of the end, so a key in last place has no value and gives "", which
    // Dec and Hex turn into 0.
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] == key)
            return t[i + 1];
    return "";
}

long Dec(const std::string &s) { return strtol(s.c_str(), nullptr, 10); }
long Hex(const std::string &s) { return strtol(s.c_str(), nullptr, 16); }

void Copy(char *dst, size_t cb, const std::string &src) { snprintf(dst, cb, "%s", src.c_str()); }

/* What the lines of the device list have told so far. */
class Collected {
public:
    USB_DEV_INFO v{};

    void Clear() { v = USB_DEV_INFO{}; }
    void Topology(const Tokens &t)
    {
        // A line "T:  Bus=01 Lev=02 Dev#=  5" arrives as T:, Bus, 01, Lev, 02, Dev#, 5, because
        // runs of separators leave no empty tokens. The value is thus the next token even when
        // padded with blanks.
        v.bus = (int)Dec(After(t, "Bus"));
        v.level = (int)Dec(After(t, "Lev"));
        v.port = (int)Dec(After(t, "Port"));
        v.devNum = (int)Dec(After(t, "Dev#"));
        v.speed = (int)Dec(After(t, "Spd"));
    }
    void Ids(const Tokens &t)
    {
        v.vendorId = (int)Hex(After(t, "Vendor"));
        v.productId = (int)Hex(After(t, "ProdID"));
    }
    void Interface(const Tokens &t)
    {
        // "Cls=08(stor.)" is split at the parentheses, so the token is 08; at most two hex digits
        // are used.
        v.devClass = (int)Hex(After(t, "Cls").substr(0, 2));
        v.subClass = (int)Hex(After(t, "Sub"));
        Copy(v.szDriver, sizeof(v.szDriver), After(t, "Driver"));
    }
    void Config(const Tokens &t) { v.numInterfaces = (int)Dec(After(t, "#Ifs")); }
    void Strings(const Tokens &t)
    {
        // A string line without a value yields one token and leaves the field as it is.
        if (t.size() < 2)
            return;
        if (t[0] == "Product")
            Copy(v.szProduct, sizeof(v.szProduct), t[1]);
        else if (t[0] == "Manufacturer")
            Copy(v.szManufacturer, sizeof(v.szManufacturer), t[1]);
        else if (t[0] == "SerialNumber")
            Copy(v.szSerial, sizeof(v.szSerial), t[1]);
    }
};

/* The line after skip bytes, trimmed, split at line ends and '='. */
Tokens KeyedTokens(const std::string &line, size_t skip)
{
    // A line no longer than the skipped prefix has no content; the check also keeps substr within
    // range.
    if (line.size() <= skip)
        return {};
    std::string rest = line.substr(skip);
    std::vector<char> buf(rest.begin(), rest.end());
    buf.push_back('\0');
    VLIBCStrTrimSpace(buf.data(), nullptr);
    // Blanks are not separators here, so "Product=Flash Drive" keeps its value whole. A line
    // "#Ifs= 1 Cfg#= 1" gives the token " 1 Cfg#" after #Ifs, from which strtol still reads 1.
    return velm::UsbSplit(buf.data(), "\n=");
}

void Finish(const char *szName, USB_DEV_INFO &v, USB_DEV_INFO *pInfo)
{
    v.kind = velm::UsbKindOfName(szName);
    // The device's own strings go in as the starting content, and the result is ignored: a name
    // the map does not know stays as the device reported it.
    VELMUSBDevLookup(v.vendorId, v.szManufacturer, sizeof(v.szManufacturer), v.productId, v.szProduct,
                     sizeof(v.szProduct));
    // An identity needs both ids and a serial number, otherwise it stays empty. Vendor 0x781,
    // product 0x5567 and serial A1 give "0781:5567:A1".
    if (v.vendorId != 0 && v.productId != 0 && v.szSerial[0])
        snprintf(v.szIdentity, sizeof(v.szIdentity), "%04lx:%04lx:%.100s", (unsigned long)(unsigned)v.vendorId,
                 (unsigned long)(unsigned)v.productId, v.szSerial);
    *pInfo = v;
}

struct File {
    FILE *fp;
    char *line = nullptr;
    // Releases the line buffer and the stream on every way out of the parser, exceptions included.
    ~File()
    {
        free(line);
        if (fp)
            fclose(fp);
    }
};

bool Asked(const USB_DEV_INFO &v, int bus, int device) { return v.bus == bus && v.devNum == device; }

/* Each device's record starts at its T: line and is read from whole lines; a device without
 * an interface line is found with class and subclass 0 when the next one starts, or at the
 * end of the list. */
int USBDevInfoParse(const char *szName, USB_DEV_INFO *pInfo, int bus, int device)
{
    File f{fopen(vlib::rooted("/proc/bus/usb/devices").c_str(), "re")};
    if (!f.fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    Collected c;
    bool inDevice = false;  // a T: line started the record
    size_t cb = 0;
    ssize_t got;
    while ((got = getline(&f.line, &cb, f.fp)) > 0) {
        std::string line(f.line, (size_t)got);
        if (line[0] == 'T' || line[0] == 'P' || line[0] == 'I') {
            Tokens t = velm::UsbSplit(line, " \t\n()=");
            if (t.empty()) {
                VLOG_ERR("fail to parse the line. [%s]", line.c_str());
            } else if (t[0].rfind("T:", 0) == 0) {
                // The previous device had no interface line. Leaving before Clear keeps its record
                // for the check after the loop.
                if (inDevice && Asked(c.v, bus, device))
                    break;
                c.Clear();
                c.Topology(t);
                inDevice = true;
            } else if (t[0].rfind("P:", 0) == 0) {
                c.Ids(t);
            } else {
                c.Interface(t);
                // The record is complete enough at its first interface line, so that interface
                // supplies the class and driver; later ones of the same device are not looked at.
                if (inDevice && Asked(c.v, bus, device)) {
                    Finish(szName, c.v, pInfo);
                    return 0;
                }
                c.Clear();
                // A cleared record has bus 0 and device 0, so without this flag it would match a
                // request for 0 and 0. Further interface lines are passed over until the next T:
                // line.
                inDevice = false;
            }
        } else if (line[0] == 'C') {
            c.Config(KeyedTokens(line, 3));
        } else if (line[0] == 'S') {
            c.Strings(KeyedTokens(line, 2));
        }
    }
    // Reached at the end of the list or by the break above; both leave the last record started in
    // c.
    if (!inDevice || !Asked(c.v, bus, device))
        return -1;
    c.v.devClass = 0;
    c.v.subClass = 0;
    Finish(szName, c.v, pInfo);
    return 0;
}

}  // namespace

int VELMUSBDevGetInfo(const char *szName, USB_DEV_INFO *pInfo)
{
    // The name becomes part of a /dev path below, so it must be a plain file name.
    if (!szName || !pInfo || !velm::UsbDevNameOk(szName)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        int fd = open(velm::HostPath(std::string("/dev/") + szName).c_str(), O_RDONLY | O_CLOEXEC);
        // The node is opened only to find a drive without a medium, which ends the call. Other
        // open errors do not matter, as the details come from the device list.
        if (fd < 0 && errno == ENOMEDIUM)
            return -1;
        if (fd >= 0)
            close(fd);
        int bus = 0;
        int device = 0;
        if (VELMUSBIGetNumByName(szName, &bus, &device) < 0) {
            VLIBCLog(LOG_ERR, "%s: get devnum & busnum for [%s]", kFunc, szName);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        return USBDevInfoParse(szName, pInfo, bus, device);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
