// Runs a piece of a test in a forked child inside new namespaces (network, host name),
// where the machine allows it, and hands back what the child reported.
#ifndef VELM_TEST_NETNS_HPP
#define VELM_TEST_NETNS_HPP

#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace velmtest {

/* Brings the loopback interface of the current network namespace up. */
inline bool LoopbackUp()
{
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0)
        return false;
    struct ifreq req;
    memset(&req, 0, sizeof(req));
    strcpy(req.ifr_name, "lo");
    bool ok = ioctl(sock, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags |= IFF_UP;
    ok = ok && ioctl(sock, SIOCSIFFLAGS, &req) == 0;
    close(sock);
    return ok;
}

/* Runs fn in a child after unshare(flags) (a new network namespace also gets its
 * loopback up). Returns false, with why set, when the namespaces are refused; else
 * true with the text fn returned in out. */
inline bool RunInNamespaces(int flags, const std::function<std::string()> &fn, std::string &out,
                            std::string &why)
{
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        if (unshare(flags) != 0)
            result = "SKIP unshare refused: " + std::string(strerror(errno));
        else if ((flags & CLONE_NEWNET) && !LoopbackUp())
            result = "SKIP loopback cannot be brought up";
        else
            result = "RAN " + fn();
        (void)!write(fds[1], result.data(), result.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (text.rfind("RAN ", 0) == 0) {
        out = text.substr(4);
        return true;
    }
    why = text.empty() ? "the child reported nothing" : text.substr(5);
    return false;
}

}  // namespace velmtest

#endif
