// The conversion of stored passwords from the older scrambled form to the current one.
#include <stdlib.h>
#include <string.h>

#include "step_log.hpp"
#include "vlib/base64.h"

namespace steps {

int PassOldToCurrent(const char *szOld, char *szNew, size_t cbNew)
{
    size_t cbText = strlen(szOld);
    size_t cbScrambled = cbText + 1;
    unsigned char *scrambled = (unsigned char *)calloc(cbScrambled, 1);
    char *plain = (char *)calloc(cbScrambled, 1);
    int ret = -1;
    if (!scrambled || !plain) {
        STEP_ERR("Out of memory");
    } else if (VELMEncodingBase64Decode(szOld, cbText, scrambled, &cbScrambled) != 1) {
        STEP_ERR("VELMEncodingBase64Decode failed");
    } else {
        // The scrambler maps bytes one to one: undo it over every decoded byte, so that a
        // scrambled zero byte does not cut the password.
        size_t cbPlain = cbText + 1;
        if (VELMBufCrypt(scrambled, cbScrambled, plain, &cbPlain) != 0)
            STEP_ERR("VELMStrCrypt failed");
        else if (!VLIBCryptSzEncrypt(plain, szNew, cbNew))
            STEP_ERR("VLIBCryptSzEncrypt failed");
        else
            ret = 0;
    }
    if (plain)
        memset(plain, 0, cbText + 1);
    free(plain);
    free(scrambled);
    return ret;
}

}  // namespace steps
