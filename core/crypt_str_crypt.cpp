// The byte scrambler: its tables are rebuilt from the settings at every call.
#include <string.h>

#include "kvfile_internal.hpp"
#include "scrambler.hpp"
#include "vlib/base64.h"
#include "vlib/log.h"

// Scrambles a buffer with tables built from a password, a salt and a seed. The encrypt and decrypt
// entry points both run VELMBufCrypt, so one transformation serves both directions. *pcbOut brings
// in the capacity of the output and, on success, takes back the byte count, which equals cbData.
static int VELMBufCryptBody(const void *pData, size_t cbData, void *pOut, size_t *pcbOut)
{
    if (!pData || !pOut || !pcbOut) {
        VLIBCLog(LOG_ERR, "%s %s(%d): wrong parameters", VLIB_SRC_FILE, __func__, __LINE__);
        return -1;
    }
    if (*pcbOut < cbData) {
        VLIBCLog(LOG_ERR, "%s %s(%d): iLen is not enough!!", VLIB_SRC_FILE, __func__, __LINE__);
        return -1;
    }
    // Clears the full capacity before the input is read, so pOut must not overlap pData. A failed
    // build below leaves the output zeroed and *pcbOut unchanged.
    memset(pOut, 0, *pcbOut);
    vlib::ScramblerTables tables;
    std::string password = vlib::ScramblerPassword();
    int32_t seed = vlib::ScramblerSeed(vlib::kBufScramblerSeedKey, vlib::kBufScramblerSeedDefault);
    if (!vlib::ScramblerBuild(password.c_str(), vlib::kBufScramblerSalt, seed, tables)) {
        VLIBCLog(LOG_ERR, "%s %s(%d): crypt failed", VLIB_SRC_FILE, __func__, __LINE__);
        return -1;
    }
    vlib::ScramblerApply(tables, (const unsigned char *)pData, cbData, (unsigned char *)pOut);
    *pcbOut = cbData;
    return 0;
}

int VELMBufCrypt(const void *pData, size_t cbData, void *pOut, size_t *pcbOut)
{
    return vlib::NoThrow([&] { return VELMBufCryptBody(pData, cbData, pOut, pcbOut); });
}

int VELMBufEncrypt(const void *pData, size_t cbData, void *pOut, size_t *pcbOut)
{
    return VELMBufCrypt(pData, cbData, pOut, pcbOut);
}

int VELMBufDecrypt(const void *pData, size_t cbData, void *pOut, size_t *pcbOut)
{
    return VELMBufCrypt(pData, cbData, pOut, pcbOut);
}

int VELMStrCrypt(const char *szText, char *szOut, size_t cbOut)
{
    if (!szText || !szOut) {
        VLIBCLog(LOG_ERR, "%s %s(%d): wrong parameters", VLIB_SRC_FILE, __func__, __LINE__);
        return -1;
    }
    size_t n = strlen(szText);
    if (n >= cbOut) {
        VLIBCLog(LOG_ERR, "%s %s(%d): iLen is not enough!!", VLIB_SRC_FILE, __func__, __LINE__);
        return -1;
    }
    // Passing the full capacity makes the clearing reach past the n scrambled bytes, which leaves
    // a terminator at szOut[n]; the check above keeps that byte free, so 7 characters need cbOut
    // of 8.
    size_t cb = cbOut;
    return VELMBufCrypt(szText, n, szOut, &cb);
}
