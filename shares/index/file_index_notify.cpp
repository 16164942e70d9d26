/*
 * Sends one fixed-size request to the file index daemon over a Unix stream socket and waits for a
 * 32-bit reply. Connect bounds the waits and checks the peer before the request goes out, and the
 * Socket destructor closes the descriptor on each return path.
 */
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <stddef.h>

#include "index_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// Limits a single blocking call, not the whole exchange.
constexpr int kExchangeSeconds = 10;

struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
};

/* Connected to the daemon, with both directions bounded in time, and the peer root. */
bool Connect(Socket &sock)
{
    std::string path = vlib::rooted(VELM_FILEINDEX_SOCKET);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Leaves room for the terminating zero, which the zeroed addr already supplies.
    if (path.size() >= sizeof(addr.sun_path)) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    sock.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock.fd < 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    struct timeval tv = {kExchangeSeconds, 0};
    setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    socklen_t len = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + path.size());
    if (connect(sock.fd, (struct sockaddr *)&addr, len) != 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    struct ucred cred = {};
    socklen_t credLen = sizeof(cred);
    // The peer's uid must be 0 before a byte is sent.
    if (getsockopt(sock.fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0 || cred.uid != 0) {
        VLOG_ERR("file index daemon socket is not served by root");
        VLIB_ERR(VLIB_ERR_ACCESS);
        return false;
    }
    return true;
}

}  // namespace

int VELMFileIndexNotify(const char *szShareName, int op)
{
    if (!velm::index::FileIndexSupported()) {
        VLIB_ERR(VELM_ERR_INDEX_UNSUPPORTED);
        return -1;
    }
    FILEINDEX_REQUEST req;
    // The whole struct is written to the socket, so unused name bytes and padding must not carry
    // stack contents. With a null share name, szName stays empty.
    memset(&req, 0, sizeof(req));
    req.op = op;
    if (szShareName) {
        size_t len = strlen(szShareName);
        if (len > VELM_FILEINDEX_NAME_MAX) {
            VLIB_ERR(VELM_ERR_INDEX_NAME_TOO_LONG);
            return -1;
        }
        memcpy(req.szName, szShareName, len);
    }
    Socket sock;
    if (!Connect(sock))
        return -1;
    if (write(sock.fd, &req, sizeof(req)) != (ssize_t)sizeof(req)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    int32_t reply = 0;
    // A timeout, a closed connection and a short reply count as read errors alike.
    if (read(sock.fd, &reply, sizeof(reply)) != (ssize_t)sizeof(reply)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // Zero and positive replies both mean success.
    if (reply < 0) {
        VLIB_ERR(VLIB_ERR_REFUSED);
        return -1;
    }
    return 0;
}
