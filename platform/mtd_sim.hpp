// Internal parts of the simulated flash shared by the MTD entry points.
#ifndef PLATFORM_MTD_SIM_HPP
#define PLATFORM_MTD_SIM_HPP

#include <stdint.h>

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/mtd.h"

struct PLAT_MTD {
    int fd = -1;
    off_t pos = 0;  // where the next read or write of a simulated device starts
    bool simulated = false;
    std::string path;  // as opened (rooted)
    std::string name;  // as the system names it: "/dev/mtd1"
    int number = -1;   // N of "/dev/mtdN"
};

namespace platsim {

// Folder of the simulated flash's settings and journal, under the system root.
inline constexpr const char *kDir = "/simflash";

// Host path of a file of the simulated flash ("erasesize", "journal", "mtd1.offset").
std::string StatePath(const std::string &file);

// A whole-number setting; false when the file is missing or not a number.
bool ReadSetting(const std::string &file, uint64_t &value);
bool WriteSetting(const std::string &file, uint64_t value, bool hex);
// True when the file is there ("mtd1.locked").
bool HasSetting(const std::string &file);

// One line of the fault settings.
struct FaultRule {
    bool corrupt = false;
    bool kill = false;  // "kill N" or "signal N SIGNO": nth is the journal line the request would have
    int signo = 0;      // "signal": the signal sent instead of SIGKILL
    std::string request;
    std::string device;
    long nth = 0;  // 0: every call
    int err = 0;
    long part = -1;       // "cut N K", "cutin N K": K, what the cut request still does
    bool takeIn = false;  // "cutin": of what other programs wrote through the device files
};
using FaultRules = std::vector<FaultRule>;

// The fault settings as they stand now (none when the file is missing).
FaultRules LoadFaultRules();

// The errno a fault setting asks for on this call of request on device (0: none).
// Counts the call from the journal, so it must be asked before the call is journaled.
int FaultErrno(const FaultRules &rules, const std::string &device, const char *request);
int FaultErrno(const std::string &device, const char *request);
// Ends the process with SIGKILL when a "kill" setting names the journal line this request
// would have: the request then never acts, as at a power loss before it. A "signal" setting
// sends its signal instead, and the request goes on.
void KillIfAsked(const FaultRules &rules);
// A "cut" or "cutin" setting that names the journal line this request would have, or null.
// The request then does the part the setting allows and CutOff ends the process, as a power
// loss in the middle of it would: "cut" an erase of its first K blocks, a write of its first
// K bytes (any other request does nothing); "cutin" takes in only K bytes of each device file
// another program wrote (a dd cut off).
const FaultRule *CutAsked(const FaultRules &rules);
[[noreturn]] void CutOff();
// The part of a cut request that acts (see CutAsked); the caller then calls CutOff.
void CutIoctl(PLAT_MTD *mtd, unsigned long request, void *arg, const FaultRule &cut);
// True when this call of "WRITE" on device is to leave corrupted bytes.
bool FaultCorrupt(const FaultRules &rules, const std::string &device);

// Appends "device<TAB>request<TAB>args<TAB>result" to the journal.
void Journal(const std::string &device, const char *request, const std::string &args,
             const std::string &result);
std::string ResultText(long result, int err);

// Host path of "/dev/mtdN".
std::string DevicePath(int number);

// The one chip of the simulated flash ("/simflash/chip") and its windows: device N covers
// [offset, offset + size) of it ("/simflash/mtdN.offset", "/simflash/mtdN.size"), and
// "/dev/mtdN" mirrors those bytes.
struct Window {
    int number = -1;
    uint64_t offset = 0;
    uint64_t size = 0;
};
// Before each request, and before anything of the flash is read: builds the chip from the
// device files when there is none yet, and takes in what another program wrote through a
// device file since the layer last did.
bool ChipPrepare();
// As ChipPrepare, but of each device file written outside the layer only its first n bytes
// go onto the chip; every mirror then reads as the chip.
bool ChipTakeInPart(uint64_t n);
std::vector<Window> ChipWindows();
bool ChipWindow(int number, Window &window);
uint64_t ChipSize();
bool ChipRead(uint64_t at, void *buf, size_t n);
// Stores bytes on the chip, and in every mirror whose window covers them.
bool ChipWrite(uint64_t at, const void *buf, size_t n);
bool ChipFill(uint64_t from, uint64_t to, unsigned char byte);
bool ChipFillFd(int fd, uint64_t from, uint64_t to, unsigned char byte);
// Moves or resizes device N's window; a window that changes gets its mirror rewritten whole
// from the chip.
bool ChipSetWindow(int number, uint64_t offset, uint64_t size);

// The flash as this process last saw it (mtd_sim_view.cpp). ViewCheck, at the start of
// each request, forgets what changed since the last one; the layer forgets the settings
// it writes itself at once, since the same request may read them again.
void ViewCheck();
void ViewForgetSettings();
// A setting as last read: true when known (present false: no such file).
bool ViewSetting(const std::string &file, std::string &text, bool &present);
void ViewKeepSetting(const std::string &file, const std::string *text);
// The N of every "/simflash/mtdN.offset", when known.
const std::vector<int> *ViewNumbers();
void ViewKeepNumbers(const std::vector<int> &numbers);
// The chip and the device file of window N, open for reading and writing and held by the
// view (not to be closed); -1 with errno when they cannot be opened.
int ViewChip();
int ViewMirror(int number);

// Sets errno and returns -1.
int Fail(int err);

// Journal name of a request the simulated flash knows; null for any other.
const char *RequestName(unsigned long request);
// The arguments of a request as the journal shows them.
std::string RequestArgs(unsigned long request, const void *arg);
// A simulated request: 0, or -1 with errno; journaling is the caller's.
int SimIoctl(PLAT_MTD *mtd, unsigned long request, void *arg);
// A locked device refuses erase and write.
bool IsLocked(const PLAT_MTD *mtd);

}  // namespace platsim

#endif
