// Helpers shared by the LVM functions.
#ifndef VELM_LVM_INT_HPP
#define VELM_LVM_INT_HPP

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace velm {

/* Runs an LVM (or device-mapper) program of /sbin by argument vector, its output on the
 * null device (or on fdOut); logs nothing. Returns the exit status, -1 when not run. */
int LvmRun(const std::string &prog, const std::vector<std::string> &args, int fdOut = -1);
/* vgchange with one flag ("-ay", "-an") for one group or, for a null path, all groups. */
int LvmVGChange(const char *szFlag, const char *szVGPath);
/* Runs a program of /sbin for its output; false unless it ran and exited 0 (0x2A00: the
 * output of a program that failed or was killed is no answer, not even an empty one) and
 * ended its last line (0x4000: an output cut short). */
bool LvmCapture(const std::string &prog, const std::vector<std::string> &args,
                std::string &output);
/* The command as one line for the log: the program path and its arguments. */
std::string LvmCommandText(const std::string &prog, const std::vector<std::string> &args);

/* What a removed group left under /dev: each device-mapper entry "vg<N>-*" that dmsetup
 * removes (one it cannot remove keeps its node), then the group's folder. True when all
 * went, or for a path that is no group's folder (nothing is touched); false with 0x2A00. */
bool LvmRemoveDevices(const char *szVGPath);

/* A device path of the appliance's namespace as a program argument. */
std::string LvmDeviceArg(std::string_view path);

/* True only for "/dev/vg" followed by a decimal number and nothing else. */
bool LvmIsGroupPath(std::string_view path);

/* Splits text at any of the separators; runs of separators count as one, no empty fields. */
std::vector<std::string> LvmSplitAny(std::string_view text, std::string_view seps);

/* A decimal number of the tools' output, digits only, with the unit letter given (or none)
 * after it; false for anything else (a field cut short or run together). */
bool LvmNumber(std::string_view text, uint64_t &value, char unit = '\0');

/* True for a line of the tools' output that holds no field at all. */
bool LvmBlankLine(std::string_view line);

/* Copies text into a fixed field, cut to its width. */
void LvmCopy(char *field, size_t width, std::string_view text);

}  // namespace velm

#endif
