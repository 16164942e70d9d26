// The user-visible number of an external disk: the first key, in the map's bucket
// order, of the number map whose value is the disk's GUID.
#include <limits.h>
#include <string.h>

#include <charconv>
#include <new>
#include <string>

#include "velm/disk.h"
#include "velm/extdisk.h"
#include "vlib/kvkeys.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szhash.h"

namespace {

// Keys are whole decimal numbers; another key is no number of a disk.
bool WholeNumber(const char *szKey, int *pValue)
{
    const char *end = szKey + strlen(szKey);
    // from_chars stops at the first character that does not fit a number: "12a" yields 12 with ptr
    // short of end and is refused below. A number too large for int sets ec.
    auto [ptr, ec] = std::from_chars(szKey, end, *pValue);
    return *szKey != '\0' && ec == std::errc() && ptr == end;
}

// Loads the whole map file into a hash and walks its keys. An entry with the right GUID but a key
// that is not a whole number is passed over and the search goes on. Gives 0 with *pNumber set, or
// -1 with it untouched.
int FindNumber(const char *szGuid, int *pNumber, const char *szMap)
{
    PVLIB_SZHASH map = VLIBCSzHashAlloc(512);
    if (!map) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int result = -1;
    // Declared ahead of the first goto, because C++ does not allow a jump past an initialization
    // into its scope.
    PVLIB_SZLIST keys = nullptr;
    if (VLIBCFileGetPair(vlib::rooted(szMap).c_str(), &map) < 0)
        goto done;
    keys = VLIBCSzListAlloc(1024);
    if (!keys || VLIBCSzHashEnumKey(map, &keys) < 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        goto done;
    }
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys, i);
        const char *value = VLIBCSzHashGetValue(map, key);
        // The parse goes into a local, since a refused key such as "12a" has already stored 12 by
        // then.
        int number = 0;
        if (value && strcmp(value, szGuid) == 0 && WholeNumber(key, &number)) {
            *pNumber = number;
            result = 0;
            break;
        }
    }
    // The gotos above skip this test, so a failed read or allocation is not reported as not found.
    if (result != 0)
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
done:
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(map);
    return result;
}

}  // namespace

int VELMDiskGuidGetPostfixNumber(const char *szGuid, int *pNumber, int portType)
{
    if (!szGuid || !pNumber) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    *pNumber = -1;
    const char *map = portType == DISK_PORT_TYPE_ESATA ? "/usr/velm/etc/esatano_guid.map"
                      : portType == DISK_PORT_TYPE_USB ? "/usr/velm/etc/usbno_guid.map"
                                                       : nullptr;
    if (!map) {
        VLOG_ERR("DISK_PORT_TYPE unsupported %d", portType);
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    // Building the rooted path allocates memory and can throw; the exception becomes an error code
    // here instead of leaving the function.
    try {
        return FindNumber(szGuid, pNumber, map);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
