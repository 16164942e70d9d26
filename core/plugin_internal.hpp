// Pieces shared by the plugin functions.
#ifndef VLIB_CORE_PLUGIN_INTERNAL_HPP
#define VLIB_CORE_PLUGIN_INTERNAL_HPP

#include <string>

#include "vlib/error.h"

namespace vlib {

/* Puts the caller's error record back when it goes. */
class ErrorRecordKeeper {
public:
    ErrorRecordKeeper()
        : code_(VLIBCErrGet()), file_(VLIBCErrFileGet()), line_(VLIBCErrLineGet()) {}
    ~ErrorRecordKeeper() { VLIBCErrSetEx(code_, file_, line_); }
    ErrorRecordKeeper(const ErrorRecordKeeper &) = delete;
    ErrorRecordKeeper &operator=(const ErrorRecordKeeper &) = delete;

private:
    int code_;
    const char *file_;
    int line_;
};

/* A plugin runs only as a regular, executable file of the superuser that neither
 * group nor others may write. Sets 0x0700 when it is missing. */
bool PluginTrusted(const std::string &path);

/* First output line of the plugin run with "--sdk-mod-ver" under the plugin time
 * limit; false (0x0900) when it cannot be started. */
bool PluginVersionQuery(const std::string &path, std::string &line);

}  // namespace vlib

#endif
