// One service word of a database line of /etc/nsswitch.conf, matched and removed as a
// whole blank-separated word after the colon and before a comment.
#include <string.h>

#include "nsswitch_int.hpp"
#include "velm/group.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

int VELMLDAPNssSet(const char *szDatabase, const char *szService, int on)
{
    VLIB_CHECK_ARG(((void *)0) != szDatabase, -1);
    VLIB_CHECK_ARG(NULL != szService, -1);
    // One word of the line: nothing that would end it, split it or start a comment.
    if (!*szDatabase || !*szService || strpbrk(szDatabase, ": \t#\r\n") || strpbrk(szService, " \t#\r\n")) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NsswitchApply({{szDatabase, szService, on != 0}}, [](const std::string &path, const std::string &text) {
        return vlib::ReplaceFile(path.c_str(), text);
    });
}
