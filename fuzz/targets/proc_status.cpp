// The kernel's per-process status file and pid files. Input: a /proc/<pid>/status
// text, then a pid file, split at the part separator.
// Invariants: a status read gives the pid asked for and a terminated name; a failed
// read leaves the caller's pointer alone; a pid read from a pid file is the file's whole
// text but blanks before it and one line end after it.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "vlib/proc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    const int pid = 4242;
    velmfuzz::Put("/proc/4242/status", parts[0]);
    VLIB_PROC_INFO *info = reinterpret_cast<VLIB_PROC_INFO *>(&info);
    VLIB_PROC_INFO *const untouched = info;
    if (VLIBCProcGetByPid(pid, &info) == 0) {
        FUZZ_CHECK(info && info->pid == pid, "pid");
        FUZZ_CHECK(memchr(info->name, 0, sizeof(info->name)) != nullptr, "name not terminated");
        VLIBCProcInfoFree(info);
    } else {
        FUZZ_CHECK(info == untouched, "a failed read changed the caller's pointer");
    }

    velmfuzz::Put("/var/run/fuzz.pid", parts[1]);
    int read = VLIBCProcReadPidFile(velmfuzz::Path("/var/run/fuzz.pid").c_str());
    if (read > 0) {
        std::string text = parts[1].substr(parts[1].find_first_not_of(" \t\r\n"));
        size_t digits = text.find_first_not_of("0123456789");
        std::string rest = digits == std::string::npos ? "" : text.substr(digits);
        FUZZ_CHECK(rest.empty() || rest == "\n" || rest == "\r" || rest == "\r\n",
                   "pid read from a file holding more than the number");
        FUZZ_CHECK(strtoll(text.c_str(), nullptr, 10) == read, "pid differs from the number");
    }
    return 0;
}
