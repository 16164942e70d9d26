/*
 * Decides whether a share is of one of the kinds in the mask: 0 for a match, -1 for none, as the
 * enumeration expects of a filter.
 */
#include "share_int.hpp"

int VELMShareDBEnumTypeMatched(const VELMSHARE *pShare, int mask)
{
    if (!pShare || mask < 1 || mask > VELM_SHARE_ENUM_ALL) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    /* The kinds are read from the record's own path, not looked up again by name. */
    const bool wholeUsb = velm::SharePathIsWholeUSBVolume(pShare->szPath);
    const bool esata = velm::SharePathIsOnESATA(pShare->szPath);
    const unsigned enc = pShare->status & VELM_SHARE_ENC_MASK;
    if ((mask & VELM_SHARE_ENUM_USB) && wholeUsb)
        return 0;
    if ((mask & VELM_SHARE_ENUM_ESATA) && esata)
        return 0;
    // Internal is what is left over: a share with the encrypted bit matches only through the
    // encryption kinds, or through USB or eSATA by its path.
    if ((mask & VELM_SHARE_ENUM_INTERNAL) && !wholeUsb && !esata &&
        !(pShare->status & VELM_SHARE_STATUS_ENCRYPTED))
        return 0;
    if ((mask & VELM_SHARE_ENUM_ENC_LOCKED) && enc == VELM_SHARE_ENC_LOCKED)
        return 0;
    if ((mask & VELM_SHARE_ENUM_ENC_MOUNTED) && enc == VELM_SHARE_ENC_MOUNTED)
        return 0;
    return -1;
}
