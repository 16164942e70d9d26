/*
 * Tells the family of a numeric address text, trying IPv4 before IPv6; null or other text gives 0.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "velm/net.h"

int VLIBNetIPFamilyGet(const char *szAddr)
{
    if (!szAddr)
        return 0;
    unsigned char addr[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, szAddr, addr) == 1)
        return AF_INET;
    if (inet_pton(AF_INET6, szAddr, addr) == 1)
        return AF_INET6;
    return 0;
}
