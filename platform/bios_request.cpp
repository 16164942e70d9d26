// Payload requests of the board device: the kernel's answer on the real device; on the
// regular file that stands in for it, a journal and the sandbox's answers.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <map>
#include <new>
#include <string>

#include "bios_sim.hpp"
#include "platform/bios.h"
#include "vlib/root.h"

namespace {

const char kSuperIO[] = "/simbios/superio";
const char kJournal[] = "/simbios/journal";

// A missing file gives an empty map. Reading stops at the first text that is not a pair of
// integers, and a later pair for the same register replaces the earlier one.
std::map<int, int> Registers()
{
    std::map<int, int> regs;
    if (FILE *fp = fopen(vlib::rooted(kSuperIO).c_str(), "re")) {
        int reg, value;
        while (fscanf(fp, "%d %d", &reg, &value) == 2)
            regs[reg] = value;
        fclose(fp);
    }
    return regs;
}

// Opening truncates the file, so regs must hold the whole register set and not just the changed
// entry. Output is buffered, so a failed write may show only in the result of fclose.
bool RegistersWrite(const std::map<int, int> &regs)
{
    FILE *fp = fopen(vlib::rooted(kSuperIO).c_str(), "we");
    if (!fp)
        return false;
    for (const auto &[reg, value] : regs)
        fprintf(fp, "%d %d\n", reg, value);
    return fclose(fp) == 0;
}

/* A super-I/O access {4, register, value}: 0, or -1 with errno. */
int SuperIO(unsigned long request, unsigned char *p)
{
    std::map<int, int> regs = Registers();
    if (request == PLAT_BIOS_SUPERIO_READ) {
        // A register not in the file reads as 0, and a stored value is cut to its low byte: 300
        // becomes 44.
        p[2] = (unsigned char)regs[p[1]];
        return 0;
    }
    regs[p[1]] = p[2];
    if (!RegistersWrite(regs)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// A null pointer or a size of 0 gives "-", so the journal's payload column is never empty; the
// bytes 04 2a 00 give "042a00".
std::string Hex(const void *pArg, size_t size)
{
    if (!pArg)
        return "-";
    std::string out;
    char b[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(b, sizeof(b), "%02x", static_cast<const unsigned char *>(pArg)[i]);
        out += b;
    }
    return out.empty() ? "-" : out;
}

void Journal(unsigned long request, const std::string &payload, int result, int err)
{
    FILE *fp = fopen(vlib::rooted(kJournal).c_str(), "ae");
    if (!fp)
        return;
    if (result < 0)
        fprintf(fp, "%lx\t%s\t-1 errno=%d\n", request, payload.c_str(), err);
    else
        fprintf(fp, "%lx\t%s\t%d\n", request, payload.c_str(), result);
    fclose(fp);
}

int Simulated(unsigned long request, void *pArg)
{
    // Taken before the request is answered, because a super-I/O read overwrites the third byte of
    // pArg. The size is the one encoded in the request number, so pArg must point to at least that
    // many bytes.
    std::string payload = Hex(pArg, _IOC_SIZE(request));
    int value = 0, result = 0, err = 0;
    // A setting wins over the register file: below 0 value is the errno, above 0 it is the result.
    // With no setting, a request other than super-I/O succeeds with 0.
    int setting = platsim::BiosSetting(request, &value);
    if (setting < 0) {
        result = -1;
        err = value;
    } else if (setting > 0) {
        result = value;
    } else if ((request == PLAT_BIOS_SUPERIO_READ || request == PLAT_BIOS_SUPERIO_WRITE) && pArg) {
        result = SuperIO(request, static_cast<unsigned char *>(pArg));
        err = result < 0 ? errno : 0;
    }
    Journal(request, payload, result, err);
    // Set after the journal is written, since its file calls may change errno.
    errno = err;
    return result;
}

}  // namespace

int PlatBiosRequest(int fd, unsigned long request, void *pArg)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISCHR(st.st_mode))
        return ioctl(fd, request, pArg);
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    try {
        return Simulated(request, pArg);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
