// The kernel's memory figures, read by field name: the order of /proc/meminfo's lines
// differs between kernels.
#include <errno.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sysinfo.h"

namespace {

constexpr std::string_view kFields[VELM_MEM_FIGURES] = {"MemTotal:", "MemFree:", "Buffers:",
                                                        "Cached:"};

/* The figure of a "Name: value kB" line, when the line is one of the four. */
int ParseLine(std::string_view line, uint32_t *pMem)
{
    for (int i = 0; i < VELM_MEM_FIGURES; ++i) {
        if (line.substr(0, kFields[i].size()) != kFields[i])
            continue;
        std::string_view rest = line.substr(kFields[i].size());
        size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return -1;
        uint32_t value = 0;
        auto [end, ec] = std::from_chars(rest.data() + start, rest.data() + rest.size(), value);
        if (ec != std::errc())
            return -1;
        pMem[i] = value;
        return i;
    }
    return -1;
}

}  // namespace

int VELMSystemMemInfoGet(uint32_t *pMem)
{
    if (!pMem) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    std::string cmd;
    try {
        cmd = "cat " + vlib::ShellQuote(vlib::rooted("/proc/meminfo"));
    } catch (const std::bad_alloc &) {
        cmd.clear();
    }
    FILE *fp = cmd.empty() ? nullptr : popen(cmd.c_str(), "re");
    if (!fp) {
        VLOG_ERR("Fail to read meminfo");
        return -1;
    }
    /* A figure counts only from a whole line, and only from a read that ended well: a
     * value cut short is no figure. */
    unsigned found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, fp)) {
        int i = std::strchr(line, '\n') ? ParseLine(line, pMem) : -1;
        if (i >= 0)
            found |= 1u << i;
    }
    /* A caller that lets the kernel reap its children leaves no status to read. */
    const int status = pclose(fp);
    const bool ended = status == 0 || (status == -1 && errno == ECHILD);
    if (!ended || found != (1u << VELM_MEM_FIGURES) - 1) {
        VLOG_ERR("Fail to read meminfo");
        return -1;
    }
    return 0;
}
