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

/* A plugin runs as root, so the road to it must be one no one else can change: its folder
 * is opened from "/" one folder at a time, never through a link, and every folder on the
 * way must be the superuser's and closed to writes of group and others (one on the way
 * that others may write counts only when it is sticky: its entries of the superuser's
 * then stay where they are); the plugin folder itself must be closed. The folder's
 * descriptor, or -1: errno ENOENT (0x0700) when it is missing, else refused (0x0300,
 * logged). dir is a path of this machine (the system root already in front). */
int PluginDirOpen(const std::string &dir);

/* Opens name of the checked plugin folder as a plugin (O_PATH, never through a link): a
 * regular executable file of the superuser that neither group nor others may write. The
 * descriptor, or -1: 0x0700 when it is missing, 0x0300 (logged) when it is no plugin; a
 * folder is passed over silently (errno EISDIR). path names it in the log. */
int PluginOpenAt(int dirFd, const std::string &name, const std::string &path);

/* PluginDirOpen and PluginOpenAt for a plugin's full path. */
int PluginOpen(const std::string &path);

/* The path under which a program started with the plugin's descriptor passed on as
 * kPluginFdInChild runs that very file. */
constexpr int kPluginFdInChild = 3;
extern const char kPluginExe[];

/* First output line of the plugin (opened by PluginOpen as fd; path is its argument 0) run
 * with "--sdk-mod-ver" under the plugin time limit; the program and whatever it started
 * are ended at the limit. False (0x0900) when it cannot be started. */
bool PluginVersionQuery(int fd, const std::string &path, std::string &line);

}  // namespace vlib

#endif
