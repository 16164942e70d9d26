// The 3xxx family cannot read its output register back: its state is rebuilt from the
// input registers that mirror the output lines.
#include <string.h>

#include "ebox_int.hpp"

namespace {

// A non-master chip of a multi-chip model mirrors its outputs in register 6.
int BaseRegister(const char *szUnique, const char *szEmid)
{
    static const char *const kMulti[] = {"ZT2805xq", "ZT2805", "ZM2805"};
    bool multi = false;
    for (const char *code : kMulti)
        multi = multi || strncmp(code, szUnique, strlen(szUnique)) == 0;
    return multi && strcmp(szEmid, "0") != 0 && szEmid[0] != '\0' ? 6 : 3;
}

}  // namespace

int VELMEBox3xxxAllInputInfoGet(EBOX_HANDLE *pHandle, int *pWord)
{
    if (!pHandle || !pWord)
        return 0;
    *pWord = 0;
    char unique[EBOX_ID_MAX], emid[EBOX_ID_MAX];
    if (!VELMEBoxInfoKeyGet("Unique", pHandle->szInfoPath, unique, sizeof(unique)) ||
        !VELMEBoxInfoKeyGet("EMID", pHandle->szInfoPath, emid, sizeof(emid)))
        return 0;
    unsigned base = 0, r4 = 0, r5 = 0;
    if (!VELMEBoxGpioInfoGet(BaseRegister(unique, emid), pHandle, &base, 0))
        return 0;
    if (!pHandle->IsPowerOn) {
        VLOG_ERR("IsPowerOn is not implemented");
        return 0;
    }
    if (pHandle->IsPowerOn(pHandle, &base) != 1)
        return 0;
    if (!VELMEBoxGpioInfoGet(4, pHandle, &r4, 0) || !VELMEBoxGpioInfoGet(5, pHandle, &r5, 0))
        return 0;
    unsigned word = base >> 2;
    word |= ((r4 << 2) & 0x20) | ((r4 << 6) & 0x400);
    word |= ((r5 << 9) & 0x1800) | ((r5 << 11) & 0x8000);
    *pWord = (int)word;
    return 1;
}
