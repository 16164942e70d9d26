// Values of the account caches as text.
#include <stdio.h>
#include <string.h>

#include "user_int.hpp"

namespace velm {

// The text ends at the first NUL or after cbValue bytes, whichever comes first, so a value stored
// without a terminator is not read past its end. A null value gives empty text.
std::string StoredText(const void *pValue, size_t cbValue)
{
    const char *p = (const char *)pValue;
    return std::string(p, p ? strnlen(p, cbValue) : 0);
}

int BdbGetText(VLIB_BDB *pDb, const void *pKey, size_t cbKey, std::string &out)
{
    void *pBuf = nullptr;
    size_t cb = 0;
    int ret = VLIBCBdbGet(pDb, pKey, cbKey, &pBuf, &cb);
    if (ret == 0)
        out = StoredText(pBuf, cb);
    VLIBCBdbFree(pBuf);
    return ret;
}

int BdbSetText(VLIB_BDB *pDb, const std::string &key, const std::string &text)
{
    // Key and text are stored with their terminators, so a lookup has to count it too: the key
    // "AB" takes 3 bytes.
    return VLIBCBdbSet(pDb, key.c_str(), key.size() + 1, text.c_str(), text.size() + 1);
}

bool ListTimeKey(const char *szPath, std::string &key)
{
    char szKey[4096 + 32];
    int n = snprintf(szKey, sizeof(szKey), VLIB_BDB_KEY_FILE_SYNC_TIME, szPath);
    // snprintf returns the length it needed, so a cut key is refused here and does not stand for
    // another path.
    if (n < 0 || (size_t)n >= sizeof(szKey)) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return false;
    }
    key.assign(szKey, (size_t)n);
    return true;
}

std::string IdKey(uint32_t id)
{
    char szKey[32];
    // The zero padding makes keys sort as text in the order of their numbers: 1026 becomes
    // 0000000000001026.
    snprintf(szKey, sizeof(szKey), "%016u", id);
    return szKey;
}

int StoredNameCopy(VLIB_BDB *pDb, const std::string &upperName, char *szOut, size_t cbOut,
                   int notFoundCode)
{
    std::string value;
    if (BdbGetText(pDb, upperName.c_str(), upperName.size() + 1, value) != 0) {
        // A missing key gets the caller's code while other read errors stay as they are, which
        // keeps absent and unreadable apart.
        if (VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
            VLIB_ERR(notFoundCode);
        return 0;
    }
    if (!szOut)
        return 1;
    szOut[0] = '\0';
    // The name is what stands before the first colon: "Bob:1026" gives "Bob".
    size_t colon = value.find(':');
    if (colon == std::string::npos) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return 0;
    }
    if (colon >= cbOut)
        return 0;
    memcpy(szOut, value.data(), colon);
    szOut[colon] = '\0';
    return 1;
}

}  // namespace velm
