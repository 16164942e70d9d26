/*
 * Maps the encryption bits of a status to a fixed word, testing for normal first; the strings are
 * literals, so no caller frees them.
 */
#include "shareset_int.hpp"

using namespace velm::shareset;

const char *ShareStatusTextGet(VELMSHARESTATUS status)
{
    if (ShareStatusIsNormal(status))
        return "normal";
    if ((status & VELM_SHARE_ENC_MASK) == VELM_SHARE_ENC_LOCKED)
        return "encrypt";
    if ((status & VELM_SHARE_ENC_MASK) == VELM_SHARE_ENC_MOUNTED)
        return "decrypt";
    return "other";
}
