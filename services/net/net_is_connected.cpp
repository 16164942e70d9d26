/*
 * Tests whether a TCP connection to a host and port can be made. Each address from getaddrinfo is
 * tried in turn until one connects; if none does, or the name does not resolve, the NetBIOS
 * addresses are tried the same way. Each attempt uses its own non-blocking socket, closed before
 * the next.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"

namespace {

/* One connection attempt within the time limit: 1 connected, 0 not. */
int TryConnect(int family, const struct sockaddr *pAddr, socklen_t cbAddr, int timeoutSec)
{
    int sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0)
        return 0;
    int connected = 0;
    if (connect(sock, pAddr, cbAddr) == 0) {
        connected = 1;
    } else if (errno == EINPROGRESS && sock < FD_SETSIZE) {
        // An fd_set has no room for descriptors of FD_SETSIZE or more, which is why the condition
        // above keeps them out; such an attempt counts as not connected.
        fd_set rset, wset, eset;
        FD_ZERO(&rset);
        FD_ZERO(&wset);
        FD_ZERO(&eset);
        FD_SET(sock, &rset);
        FD_SET(sock, &wset);
        FD_SET(sock, &eset);
        // A negative limit becomes 0, which makes select look once without waiting.
        struct timeval tv = {timeoutSec < 0 ? 0 : timeoutSec, 0};
        int rc;
        // Linux writes the time left back to tv, so a restart after a signal does not begin the
        // full wait again.
        while ((rc = select(sock + 1, &rset, &wset, &eset, &tv)) < 0 && errno == EINTR) {
        }
        // A failed connect also makes the socket writable, so select's answer alone does not prove
        // a connection.
        if (rc > 0 && NetConnectCheck(sock, &rset, &wset, &eset)) {
            // The peer receives one zero byte on this path. MSG_NOSIGNAL keeps a closed connection
            // from raising SIGPIPE, and the result of the send does not matter.
            const char zero = 0;
            (void)!send(sock, &zero, 1, MSG_NOSIGNAL);
            connected = 1;
        }
    }
    close(sock);
    return connected;
}

int Connect(const char *szHost, int port, int timeoutSec)
{
    std::string service = std::to_string(port);
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *pList = nullptr;
    if (getaddrinfo(szHost, service.c_str(), &hints, &pList) == 0) {
        int connected = 0;
        // The limit holds for each address: three silent addresses at 5 seconds take 15.
        for (const struct addrinfo *ai = pList; ai && !connected; ai = ai->ai_next)
            connected = TryConnect(ai->ai_family, ai->ai_addr, ai->ai_addrlen, timeoutSec);
        freeaddrinfo(pList);
        if (connected)
            return 1;
    }
    for (const std::string &addr : velm::NetBiosLookup(szHost)) {
        struct sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_port = htons((uint16_t)port);
        if (inet_pton(AF_INET, addr.c_str(), &sin.sin_addr) != 1)
            continue;
        if (TryConnect(AF_INET, reinterpret_cast<struct sockaddr *>(&sin), sizeof(sin), timeoutSec))
            return 1;
    }
    return 0;
}

}  // namespace

int VLIBNetIsConnected(const char *szHost, int port, int timeoutSec)
{
    if (!szHost) {
        VLOG_ERR("bad parameter, szHost is NULL");
        return 0;
    }
    return velm::Guarded(0, [&] { return Connect(szHost, port, timeoutSec); });
}
