// Interface requests: the kernel's, or the answers of a sandbox's interface model.
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "platform/netif.h"
#include "vlib/root.h"

namespace {

// The model answers only under a root prefix that holds the model's folder; otherwise requests go
// to the kernel.
bool ModelActive()
{
    struct stat st;
    return *VLIBCRootGet() && stat(vlib::rooted(PLAT_NETIF_MODEL_DIR).c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

/* The first line of an interface's model file; false when it is missing. */
bool ModelRead(const std::string &ifname, const char *szFile, std::string &value)
{
    std::string path = vlib::rooted(std::string(PLAT_NETIF_MODEL_DIR) + "/" + ifname + "/" + szFile);
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp)
        return false;
    char buf[128] = "";
    // An empty file counts as a failure and leaves value empty. A line longer than 127 characters
    // is cut there.
    bool ok = fgets(buf, sizeof(buf), fp) != nullptr;
    fclose(fp);
    buf[strcspn(buf, "\r\n")] = '\0';
    value = buf;
    return ok;
}

bool ModelHasInterface(const std::string &ifname)
{
    struct stat st;
    // The name becomes part of a path. An empty name or a dot would find the model's own folder
    // and pass for an interface; a slash or two dots would lead elsewhere.
    if (ifname.empty() || ifname.find('/') != std::string::npos || ifname == "." || ifname == "..")
        return false;
    std::string dir = vlib::rooted(std::string(PLAT_NETIF_MODEL_DIR) + "/" + ifname);
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Fail(int err)
{
    errno = err;
    return -1;
}

// A missing file and text that is no dotted IPv4 address both give EADDRNOTAVAIL, and pAddr is
// then left unchanged.
int ModelAddress(const std::string &ifname, const char *szFile, struct sockaddr *pAddr)
{
    std::string text;
    struct in_addr in;
    if (!ModelRead(ifname, szFile, text) || inet_pton(AF_INET, text.c_str(), &in) != 1)
        return Fail(EADDRNOTAVAIL);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr = in;
    memcpy(pAddr, &sin, sizeof(sin));
    return 0;
}

int ModelIfreq(unsigned long request, struct ifreq *pReq)
{
    // The name may fill the whole field without a terminator, so the length is bounded.
    std::string ifname(pReq->ifr_name, strnlen(pReq->ifr_name, IFNAMSIZ));
    if (!ModelHasInterface(ifname))
        return Fail(ENODEV);
    std::string text;
    switch (request) {
    case SIOCGIFFLAGS:
        if (!ModelRead(ifname, "flags", text))
            return Fail(EIO);
        // Base 0 accepts hexadecimal as well as decimal: 0x1043 is stored as 4163.
        pReq->ifr_flags = (short)strtol(text.c_str(), nullptr, 0);
        return 0;
    case SIOCGIFADDR:
        return ModelAddress(ifname, "addr", &pReq->ifr_addr);
    case SIOCGIFNETMASK:
        return ModelAddress(ifname, "netmask", &pReq->ifr_netmask);
    case SIOCGIFHWADDR: {
        unsigned int b[6] = {0, 0, 0, 0, 0, 0};
        // A missing hwaddr file gives the address 00:00:00:00:00:00; one whose line doesn't hold
        // six hexadecimal numbers gives EIO.
        if (ModelRead(ifname, "hwaddr", text) &&
            sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
            return Fail(EIO);
        memset(&pReq->ifr_hwaddr, 0, sizeof(pReq->ifr_hwaddr));
        pReq->ifr_hwaddr.sa_family = 1;  // ARPHRD_ETHER
        for (int i = 0; i < 6; ++i)
            pReq->ifr_hwaddr.sa_data[i] = (char)b[i];
        return 0;
    }
    default:
        return Fail(ENOTTY);
    }
}

// Answers just the question for the parent of a VLAN interface, which is the first line of its
// vlan file. An interface without that file is no VLAN and gets EINVAL.
int ModelVlan(struct vlan_ioctl_args *pArgs)
{
    if (pArgs->cmd != GET_VLAN_REALDEV_NAME_CMD)
        return Fail(EINVAL);
    std::string ifname(pArgs->device1, strnlen(pArgs->device1, sizeof(pArgs->device1)));
    if (!ModelHasInterface(ifname))
        return Fail(ENODEV);
    std::string parent;
    if (!ModelRead(ifname, "vlan", parent))
        return Fail(EINVAL);
    snprintf(pArgs->u.device2, sizeof(pArgs->u.device2), "%s", parent.c_str());
    return 0;
}

}  // namespace

// The type behind pArg depends on the request: SIOCGIFVLAN brings a vlan_ioctl_args, while other
// requests are taken to bring an ifreq when the model answers.
int PLATNetIfRequest(int sock, unsigned long request, void *pArg)
{
    if (!pArg)
        return Fail(EFAULT);
    try {
        if (!ModelActive())
            return ioctl(sock, request, pArg);
        if (request == SIOCGIFVLAN)
            return ModelVlan(static_cast<struct vlan_ioctl_args *>(pArg));
        return ModelIfreq(request, static_cast<struct ifreq *>(pArg));
    } catch (const std::bad_alloc &) {
        // Building the paths may run out of memory; callers see that as an ordinary failed
        // request, not as an exception.
        return Fail(ENOMEM);
    }
}
