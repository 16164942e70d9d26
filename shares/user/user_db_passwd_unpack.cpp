/*
 * Turns a stored passwd line into a struct passwd whose strings lie in the same block. The line is
 * split and its numbers checked first, and only then is the caller's block touched. A malformed
 * line therefore leaves an earlier view intact.
 */
#include <stddef.h>

#include "user_int.hpp"
#include "vlib/log.h"

int VELMUserDBPasswdUnpack(const char *szLine, struct passwd **ppView, size_t *pcbView)
{
    VLIB_CHECK_ARG(nullptr != szLine, -1);
    VLIB_CHECK_ARG(nullptr != ppView, -1);
    VLIB_CHECK_ARG(nullptr != pcbView, -1);
    // A block passed in for reuse must come with its size.
    VLIB_CHECK_ARG(nullptr == *ppView || 0 != *pcbView, -1);
    return velm::NoThrow([&] {
        std::vector<std::string> f;
        if (velm::SplitStoredLine(szLine, 7, f) != 0)
            return -1;
        uint32_t uid = 0, gid = 0;
        if (!velm::ParseAccountNumber(f[2], uid) || !velm::ParseAccountNumber(f[3], gid)) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        // Clears the whole block, so uid and gid are written only afterwards.
        if (velm::FillView((void **)ppView, pcbView, sizeof(struct passwd),
                           {{&f[0], offsetof(struct passwd, pw_name)},
                            {&f[1], offsetof(struct passwd, pw_passwd)},
                            {&f[4], offsetof(struct passwd, pw_gecos)},
                            {&f[5], offsetof(struct passwd, pw_dir)},
                            {&f[6], offsetof(struct passwd, pw_shell)}}) != 0)
            return -1;
        (*ppView)->pw_uid = uid;
        (*ppView)->pw_gid = gid;
        return 0;
    });
}
