/* Interface requests of the socket layer that the network queries make: SIOCGIFFLAGS,
 * SIOCGIFADDR, SIOCGIFNETMASK and SIOCGIFHWADDR (struct ifreq), and SIOCGIFVLAN with
 * GET_VLAN_REALDEV_NAME_CMD (struct vlan_ioctl_args).
 *
 * On the appliance, and under a sandbox root without the folder /simnet, they go to the
 * kernel. Under a sandbox root that holds /simnet, they are answered from its files:
 *   /simnet/<if>/flags     the flag word (decimal, or hexadecimal after 0x)
 *   /simnet/<if>/hwaddr    "aa:bb:cc:dd:ee:ff"
 *   /simnet/<if>/addr      the IPv4 address, dotted
 *   /simnet/<if>/netmask   the IPv4 netmask, dotted
 *   /simnet/<if>/vlan      the real device of a VLAN interface
 * An interface without a folder answers ENODEV; a missing address file EADDRNOTAVAIL, a
 * missing vlan file EINVAL (not a VLAN), a missing hwaddr all zeros. */
#ifndef PLATFORM_NETIF_H
#define PLATFORM_NETIF_H

#ifdef __cplusplus
extern "C" {
#endif

#define PLAT_NETIF_MODEL_DIR "/simnet"

/* 0, or -1 with errno. */
int PLATNetIfRequest(int sock, unsigned long request, void *pArg);

#ifdef __cplusplus
}
#endif

#endif
