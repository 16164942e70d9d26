/*
 * Sends one event text to the log daemon over a Unix stream socket. The call gathers the time,
 * host and user, maps level and type to a severity and a tag, and opens a connection for this one
 * record. VELMLogSyslogSocketWrite does the formatting and the sending, and the socket is closed
 * when its holder goes out of scope, whether or not the record was sent.
 */
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "user/user_int.hpp"
#include "velm/eventlog.h"
#include "velm/user.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

/* A log daemon that does not take the record within this time fails the call. */
constexpr int kSocketTimeoutSec = 3;

// The numbers are the standard syslog severities for informational, warning and error.
int Severity(int level)
{
    switch (level) {
    case VELM_LOG_INFO: return 6;
    case VELM_LOG_WARN: return 4;
    case VELM_LOG_ERR: return 3;
    default: return -1;
    }
}

// An unknown type gets an empty tag and not null, which VELMLogSyslogSocketWrite would refuse.
const char *Tag(int type)
{
    switch (type) {
    case VELM_LOG_TYPE_SYSTEM:
    case VELM_LOG_TYPE_SYSTEM2: return "System";
    case VELM_LOG_TYPE_CONNECTION: return "Connection";
    case VELM_LOG_TYPE_CURRENT_CONNECTION: return "CurrentConnection";
    case VELM_LOG_TYPE_BACKUP: return "Backup";
    case VELM_LOG_TYPE_USBCOPY: return "UsbCopy";
    case VELM_LOG_TYPE_NETBACKUP: return "NetworkBackup";
    default: return "";
    }
}

// Owns the descriptor, so each return after the socket is made also closes it; -1 means there is
// nothing to close.
struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0) {
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
    }
};

/* A stream socket connected to the daemon; connecting and sending give up after the
 * time limit. -1 on failure. */
int Connect(Socket &s)
{
    const std::string path = vlib::rooted(VELM_LOG_SOCKET);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    /* A cut path would name another socket. */
    if (path.size() >= sizeof(addr.sun_path)) {
        VLOG_ERR("Error connecting to target server: %s", "socket path too long");
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    // The terminator is copied as well; the size check above keeps a byte for it, so a 108-byte
    // sun_path takes at most 107 characters.
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    s.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
        VLOG_ERR("Fail to create socket: %s", strerror(errno));
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    /* The send time-out also bounds a connect that waits for room in the daemon's
     * queue. */
    struct timeval limit = {kSocketTimeoutSec, 0};
    setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (connect(s.fd, (const struct sockaddr *)&addr, sizeof(addr)) != 0) {
        VLOG_ERR("Error connecting to target server: %s", strerror(errno));
        // On a Unix socket a connect that runs out of its send time-out reports EAGAIN, hence the
        // separate time-out error.
        VLIB_ERR(errno == EAGAIN || errno == EINPROGRESS ? VLIB_ERR_TIMEOUT : VLIB_ERR_OPEN);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMLogSyslogSend(int level, int type, const char *szEventText)
{
    if (!szEventText) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        char szTime[64] = "";
        time_t now = time(nullptr);
        struct tm tm;
        // If the time cannot be converted, szTime stays empty and the record is still sent.
        if (localtime_r(&now, &tm))
            strftime(szTime, sizeof(szTime), "%Y-%m-%dT%H:%M:%S", &tm);
        char szHost[1024] = "";
        if (gethostname(szHost, sizeof(szHost)) != 0) {
            VLOG_ERR("Fail to get host name.");
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        // gethostname need not terminate a name that it had to cut.
        szHost[sizeof(szHost) - 1] = '\0';
        const char *user = VELMLogUserNameGet();
        // A missing user leaves just the part before the colon empty; the record is not dropped
        // for it.
        const std::string text = std::string(user ? user : "") + ":\t" + szEventText;
        // The message only points at the buffers and strings above, so they must stay alive until
        // the write is done.
        VELMLOGMSG msg = {1, Severity(level), szTime, szHost, Tag(type), text.c_str()};
        Socket s;
        if (Connect(s) != 0)
            return -1;
        if (VELMLogSyslogSocketWrite(s.fd, &msg) != 0) {
            VLOG_ERR("Fail to write socket");
            return -1;
        }
        return 0;
    });
}
