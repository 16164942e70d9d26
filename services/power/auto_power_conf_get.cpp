/*
 * Reads one section of the power schedule file into an array of unpacked entries. The public
 * function checks its arguments, then ConfGet scans for the section header and turns the number
 * lines below it into entries until the next header, the array's end or the file's end. A schedule
 * file that does not exist counts as an empty schedule and gives 0.
 */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/sectfile.h"

static int ConfGet(int section, int max, VELM_POWER_SCHED *pEntries)
{
    vlib::FilePtr in(fopen(vlib::rooted(VELM_POWER_SCHED_CONF).c_str(), "re"));
    if (!in) {
        if (errno == ENOENT)
            return 0;
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    const char *szName = velm::PowerSectionName(section);
    std::string line;
    bool found = false;
    while (!found && vlib::ReadLine(in.get(), line))
        found = VLIBCFileIsSection(line.c_str(), (int)line.size()) &&
                VLIBCFileMatchSection(line.c_str(), (int)line.size(), szName) == 1;
    if (!found && ferror(in.get()))
        VLIB_ERR(VLIB_ERR_READ);
    // A missing section gives -1 with no error code set here; AutoPowerConfText tells it from a
    // read failure by that.
    if (!found)
        return -1;
    int count = 0;
    // Entries past max are left unread without an error.
    while (count < max && vlib::ReadLine(in.get(), line) && line[0] != '[') {
        if (!isdigit((unsigned char)line[0]))
            continue;
        pEntries[count++] = velm::PowerEntryUnpack((uint32_t)strtoull(line.c_str(), nullptr, 10));
    }
    // A read cut short by an error is no shorter section.
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return count;
}

int VELMAutoPowerConfGet(int section, int max, VELM_POWER_SCHED *pEntries)
{
    if ((section != VELM_POWER_SECTION_ON && section != VELM_POWER_SECTION_OFF) || max < 0 ||
        (max > 0 && !pEntries)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return ConfGet(section, max, pEntries); });
}
