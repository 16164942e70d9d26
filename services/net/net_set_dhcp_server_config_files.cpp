// The two files of a DHCP server instance: "enable" in the info file and, when enabled,
// the server's configuration in dnsmasq syntax. Every value is checked before anything
// is written, so that no field can add a line or lead a file name out of its folder.
#include <ctype.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/changeset.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"

namespace {

constexpr char kDhcpdJournal[] = "/etc/dhcpd/.dhcpd.journal";

/* Comma-separated DNS names: labels of letters, digits and '-' (not at their ends)
 * joined by single dots. */
bool DomainSearchValid(const char *szText)
{
    std::string text(szText);
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                         : comma - start);
        size_t labelStart = 0;
        do {
            size_t dot = name.find('.', labelStart);
            std::string label = name.substr(labelStart, dot == std::string::npos
                                                            ? std::string::npos
                                                            : dot - labelStart);
            if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
                return false;
            for (char c : label) {
                if (!isalnum((unsigned char)c) && c != '-')
                    return false;
            }
            labelStart = dot == std::string::npos ? std::string::npos : dot + 1;
        } while (labelStart != std::string::npos);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

/* The length of the list as a DHCP domain-search option: each name as DNS labels, a
 * name's ending that an earlier name already holds given as a two-byte pointer to it.
 * The option carries 255 bytes at the most; the DHCP server refuses a longer one and
 * then starts with none of the file. */
size_t DomainSearchEncodedLength(const std::string &text)
{
    std::set<std::string> endings;
    size_t total = 0, start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start);
        size_t pos = 0;
        bool pointed = false;
        while (pos < name.size() && !pointed) {
            if (endings.count(name.substr(pos))) {
                pointed = true;
                break;
            }
            size_t dot = name.find('.', pos);
            size_t label = (dot == std::string::npos ? name.size() : dot) - pos;
            total += label + 1;
            pos = dot == std::string::npos ? name.size() : dot + 1;
        }
        total += pointed ? 2 : 1;
        for (size_t p = 0; p < name.size();) {
            endings.insert(name.substr(p));
            size_t dot = name.find('.', p);
            p = dot == std::string::npos ? name.size() : dot + 1;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return total;
}

uint32_t AddrValue(const char *szText)
{
    int part[4] = {0, 0, 0, 0};
    VLIBNetSepIP(szText, part);
    return ((uint32_t)part[0] << 24) | ((uint32_t)part[1] << 16) | ((uint32_t)part[2] << 8) |
           (uint32_t)part[3];
}

bool AddrField(const char *szField, size_t cbField)
{
    return velm::NetFieldTerminated(szField, cbField) && VLIBNetIsIPAddr(szField);
}

/* The address fields of an enabled instance; the netmask comes back in its canonical
 * dotted form. */
bool ServerFieldsValid(const VLIB_DHCP_SERVER_CONF &conf, char (&mask)[20])
{
    /* dnsmasq refuses a negative lease time, and a lease of no time means nothing; every
     * positive int fits the protocol's 32-bit lease field. */
    if (conf.leaseTime <= 0)
        return false;
    if (!AddrField(conf.szRangeStart, sizeof(conf.szRangeStart)) ||
        !AddrField(conf.szRangeEnd, sizeof(conf.szRangeEnd)) ||
        !AddrField(conf.szRouter, sizeof(conf.szRouter)) ||
        !AddrField(conf.szDNSServer, sizeof(conf.szDNSServer)))
        return false;
    if (!velm::NetFieldTerminated(conf.szDNSServer2, sizeof(conf.szDNSServer2)) ||
        (conf.szDNSServer2[0] && !VLIBNetIsIPAddr(conf.szDNSServer2)))
        return false;
    if (!velm::NetFieldTerminated(conf.szDomainSearch, sizeof(conf.szDomainSearch)) ||
        (conf.szDomainSearch[0] && (!DomainSearchValid(conf.szDomainSearch) ||
                                    DomainSearchEncodedLength(conf.szDomainSearch) > 255)))
        return false;
    if (!velm::NetFieldTerminated(conf.szNetmask, sizeof(conf.szNetmask)))
        return false;
    memcpy(mask, conf.szNetmask, sizeof(mask));
    if (VLIBNetIsIPMask(mask) != 1)
        return false;
    /* The DHCP server refuses a range whose ends lie in two networks of the mask. */
    const uint32_t bits = AddrValue(mask);
    return (AddrValue(conf.szRangeStart) & bits) == (AddrValue(conf.szRangeEnd) & bits);
}

std::string Line(const char *szFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char *szFormat, ...)
{
    va_list ap, copy;
    va_start(ap, szFormat);
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, szFormat, copy);
    va_end(copy);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(text.data(), text.size() + 1, szFormat, ap);
    va_end(ap);
    return text;
}

std::string ServerConfig(const VLIB_DHCP_SERVER_CONF &conf, const char *szMask)
{
    std::string text = Line("%s=%s\n", "interface", conf.szInterface);
    text += Line("dhcp-range=set:%s,%s,%s,%s,%d\n", conf.szTag, conf.szRangeStart, conf.szRangeEnd,
                 szMask, conf.leaseTime);
    text += Line("dhcp-option=tag:%s,%s,%s\n", conf.szTag, "option:router", conf.szRouter);
    if (conf.szDomainSearch[0])
        text += Line("dhcp-option=tag:%s,%s,%s\n", conf.szTag, "option:domain-search",
                     conf.szDomainSearch);
    if (conf.szDNSServer2[0])
        text += Line("dhcp-option=tag:%s,%s,%s,%s\n", conf.szTag, "option:dns-server",
                     conf.szDNSServer, conf.szDNSServer2);
    else
        text += Line("dhcp-option=tag:%s,%s,%s\n", conf.szTag, "option:dns-server",
                     conf.szDNSServer);
    return text;
}

/* The DHCP server reads a line of at most 1024 characters before its line end; a longer
 * one it reads as two, and refuses the file. */
bool LinesFit(const std::string &text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if ((nl == std::string::npos ? text.size() : nl) - start > 1024)
            return false;
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return true;
}

/* The configuration (none: kept) and the info file that enables it change as one, under
 * the lock of the DHCP server's files: a failure, or a process cut off (put back by the next
 * change), never leaves an instance enabled on the old configuration, or the other way. */
bool FilesPut(const char *szInterface, const std::string &base, const std::string *pConfig,
              const std::string &info)
{
    velm::DhcpdLock lock;
    if (!lock.Held())
        return false;
    VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(vlib::rooted(kDhcpdJournal).c_str(), 0, 0);
    if (!pSet)
        return false;
    const std::string config = base + ".conf", infoFile = base + ".info";
    bool ok = !pConfig ||
              VLIBCChangeSetStage(pSet, config.c_str(), pConfig->data(), pConfig->size(), -1) == 0;
    if (!ok)
        VLOG_ERR("Failed to set config file of dhcp server [%s].", szInterface);
    ok = ok && VLIBCChangeSetStage(pSet, infoFile.c_str(), info.data(), info.size(), -1) == 0;
    if (ok && VLIBCChangeSetCommit(pSet) == 0)
        return true;
    VLOG_ERR("Failed to write the files of [%s].", base.c_str());
    if (!ok)
        VLIBCChangeSetAbort(pSet);
    return false;
}

int SetFiles(const VLIB_DHCP_SERVER_CONF &conf, bool configure, bool enable)
{
    char mask[20] = "";
    if (!velm::NetConfNameValid(conf.szInterface, sizeof(conf.szInterface)) ||
        !velm::NetConfNameValid(conf.szTag, sizeof(conf.szTag)) ||
        (configure && !ServerFieldsValid(conf, mask))) {
        VLOG_ERR("Bad parameters.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    const std::string text = configure ? ServerConfig(conf, mask) : std::string();
    if (!LinesFit(text)) {
        VLOG_ERR("Bad parameters.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    const std::string dir = vlib::rooted("/etc/dhcpd");
    if (VLIBCExec(vlib::rooted("/bin/mkdir").c_str(), "-p", dir.c_str(), nullptr, nullptr) != 0) {
        VLOG_ERR("Failed to mkdir [%s]", dir.c_str());
        return 0;
    }
    const std::string base = Line("%s-%s-%s", vlib::rooted("/etc/dhcpd/dhcpd").c_str(),
                                  conf.szInterface, conf.szTag);
    const std::string info = Line("%s=\"%s\"\n", "enable", enable ? "yes" : "no");
    return FilesPut(conf.szInterface, base, configure ? &text : nullptr, info) ? 1 : 0;
}

}  // namespace

int velm::DhcpServerFilesSet(const VLIB_DHCP_SERVER_CONF &conf, bool configure, bool enable)
{
    return velm::Guarded(0, [&] { return SetFiles(conf, configure, enable); });
}

int VLIBNetSetDHCPServerConfigFiles(const VLIB_DHCP_SERVER_CONF *pConf, int enable)
{
    if (!pConf) {
        VLOG_ERR("Bad parameters.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::DhcpServerFilesSet(*pConf, enable != 0, enable != 0);
}
