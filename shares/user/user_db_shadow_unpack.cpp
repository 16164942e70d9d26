/*
 * Turns a stored shadow line into a struct spwd whose strings share its block. Every number is
 * checked before the caller's block is touched, so a malformed line leaves an earlier view intact.
 * An empty day field becomes -1, while an empty flag becomes 0.
 */
#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>

#include "user_int.hpp"
#include "vlib/log.h"

/* A shadow number: decimal within 32 bits (as the appliance's strtol reads it; a larger one
 * would be cut to another day where the record takes it), or -1 for an empty field. */
static bool ShadowNumber(const std::string &field, long &value)
{
    if (field.empty()) {
        value = -1;
        return true;
    }
    // strtol would also take leading spaces and '+'; this refuses them. A lone "-" passes here and
    // fails below, as no digits are read.
    if (!isdigit((unsigned char)field[0]) && field[0] != '-')
        return false;
    char *end = nullptr;
    // strtol reports overflow through errno but never clears it.
    errno = 0;
    value = strtol(field.c_str(), &end, 10);
    // The whole field must be consumed: "12x" fails, and so does "2147483648", one above
    // INT32_MAX.
    return errno == 0 && end != field.c_str() && *end == '\0' && value >= INT32_MIN &&
           value <= INT32_MAX;
}

int VELMUserDBShadowUnpack(const char *szLine, struct spwd **ppView, size_t *pcbView)
{
    VLIB_CHECK_ARG(nullptr != szLine, -1);
    VLIB_CHECK_ARG(nullptr != ppView, -1);
    VLIB_CHECK_ARG(nullptr != pcbView, -1);
    VLIB_CHECK_ARG(nullptr == *ppView || 0 != *pcbView, -1);
    return velm::NoThrow([&] {
        std::vector<std::string> f;
        if (velm::SplitStoredLine(szLine, 9, f) != 0)
            return -1;
        long numbers[6];
        // Fields 2 to 7 become numbers[0] to numbers[5], in the order they are assigned below.
        for (int i = 0; i < 6; i++) {
            if (!ShadowNumber(f[2 + i], numbers[i])) {
                VLIB_ERR(VLIB_ERR_MALFORMED);
                return -1;
            }
        }
        long flag = 0;
        // An empty flag skips ShadowNumber, which would give -1; negative flags are refused.
        if (!f[8].empty() && (!ShadowNumber(f[8], flag) || flag < 0)) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        if (velm::FillView((void **)ppView, pcbView, sizeof(struct spwd),
                           {{&f[0], offsetof(struct spwd, sp_namp)},
                            {&f[1], offsetof(struct spwd, sp_pwdp)}}) != 0)
            return -1;
        // The numbers go in last, because FillView zeroes the block.
        struct spwd *pSp = *ppView;
        pSp->sp_lstchg = numbers[0];
        pSp->sp_min = numbers[1];
        pSp->sp_max = numbers[2];
        pSp->sp_warn = numbers[3];
        pSp->sp_inact = numbers[4];
        pSp->sp_expire = numbers[5];
        pSp->sp_flag = (unsigned long)flag;
        return 0;
    });
}
