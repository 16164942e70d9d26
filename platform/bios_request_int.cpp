// Int-reading requests of the board device: the kernel's answer on the real device, the
// settings file's on the regular file that stands in for it.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <new>

#include "platform/bios.h"
#include "vlib/root.h"

namespace {

// The answer of the line for request: 0 with *pValue, or an errno value.
int SimAnswer(unsigned long request, int *pValue)
{
    FILE *fp = fopen(vlib::rooted("/simbios/requests").c_str(), "re");
    if (!fp)
        return ENOTTY;
    int answer = ENOTTY;
    char line[128];
    while (fgets(line, sizeof(line), fp)) {
        unsigned long req = 0;
        char value[64];
        if (sscanf(line, "%lx %63s", &req, value) != 2 || req != request)
            continue;
        int num = 0, used = 0;
        if (sscanf(value, "errno=%d%n", &num, &used) == 1 && value[used] == '\0' && num > 0) {
            answer = num;
        } else if (sscanf(value, "%d%n", &num, &used) == 1 && value[used] == '\0') {
            *pValue = num;
            answer = 0;
        }
    }
    fclose(fp);
    return answer;
}

}  // namespace

int PlatBiosRequestInt(int fd, unsigned long request, int *pValue)
{
    if (!pValue) {
        errno = EFAULT;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISCHR(st.st_mode))
        return ioctl(fd, request, pValue) < 0 ? -1 : 0;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    try {
        int err = SimAnswer(request, pValue);
        if (err) {
            errno = err;
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
