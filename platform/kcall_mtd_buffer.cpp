/*
 * Reserves or releases the MTD buffer by call 405 in an appliance build. Elsewhere SimAnswer picks
 * an errno value from the settings, SimJournal records it, and PlatKcallMtdBuffer turns it into 0
 * or -1.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/kcall.h"
#include "vlib/root.h"

#ifdef VELM_APPLIANCE_KERNEL
#include <sys/syscall.h>

int PlatKcallMtdBuffer(int arg)
{
    return syscall(405, arg) < 0 ? -1 : 0;
}

#else

// The simulated kernel: "/simkernel/405" holds lines "ARG ERRNO" (0 for success).
static int SimAnswer(int arg)
{
    FILE *fp = fopen(vlib::rooted("/simkernel/405").c_str(), "re");
    if (!fp)
        return ENOSYS;
    int answer = ENOSYS, a, e;
    char line[128];
    while (fgets(line, sizeof(line), fp)) {
        // The last matching line wins: "1 5" followed by "1 0" makes argument 1 succeed. Malformed
        // lines and negative values are skipped.
        if (sscanf(line, "%d %d", &a, &e) == 2 && a == arg && e >= 0)
            answer = e;
    }
    fclose(fp);
    return answer;
}

static void SimJournal(int arg, int err)
{
    std::string line = "405\t" + std::to_string(arg) + "\t" +
                       (err ? "-1 errno=" + std::to_string(err) : std::string("0")) + "\n";
    int fd = open(vlib::rooted("/simkernel/journal").c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The result is dropped on purpose: a failed journal write must not change the call's answer.
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

int PlatKcallMtdBuffer(int arg)
{
    int err = SimAnswer(arg);
    SimJournal(arg, err);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

#endif
