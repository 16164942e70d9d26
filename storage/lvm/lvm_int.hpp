// Helpers shared by the LVM functions.
#ifndef VELM_LVM_INT_HPP
#define VELM_LVM_INT_HPP

#include <string>
#include <string_view>
#include <vector>

namespace velm {

/* Runs an LVM (or device-mapper) program of /sbin by argument vector, its output on the
 * null device (or on fdOut); logs nothing. Returns the exit status, -1 when not run. */
int LvmRun(const std::string &prog, const std::vector<std::string> &args, int fdOut = -1);
/* vgchange with one flag ("-ay", "-an") for one group or, for a null path, all groups. */
int LvmVGChange(const char *szFlag, const char *szVGPath);
/* Runs a program of /sbin for its output; false when it could not be started. */
bool LvmCapture(const std::string &prog, const std::vector<std::string> &args,
                std::string &output);
/* The command as one line for the log: the program path and its arguments. */
std::string LvmCommandText(const std::string &prog, const std::vector<std::string> &args);

/* A device path of the appliance's namespace as a program argument. */
std::string LvmDeviceArg(std::string_view path);

/* True only for "/dev/vg" followed by a decimal number and nothing else. */
bool LvmIsGroupPath(std::string_view path);

/* Splits text at any of the separators; runs of separators count as one, no empty fields. */
std::vector<std::string> LvmSplitAny(std::string_view text, std::string_view seps);

/* Copies text into a fixed field, cut to its width. */
void LvmCopy(char *field, size_t width, std::string_view text);

}  // namespace velm

#endif
