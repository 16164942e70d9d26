/*
 * Rewrites a comma-separated list in place so that repeated names go, by making each name a hash
 * key and joining the keys again. It returns 1 after a rewrite, 0 for an empty list and -1 on
 * failure; the text is not touched until all names are collected.
 */
#include <string.h>

#include <string>

#include "share_int.hpp"
#include "vlib/log.h"
#include "vlib/szhash.h"

int RemoveSameUsers(char *szUserList)
{
    if (!szUserList) {
        VLOG_ERR("szUserList is NULL!!\n");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!*szUserList)
        return 0;
    return velm::NoThrow([&] {
        PVLIB_SZHASH pNames = VLIBCSzHashAlloc(1024);
        PVLIB_SZLIST pKeys = VLIBCSzListAlloc(512);
        int ret = pNames && pKeys ? 0 : -1;
        std::string list(szUserList);
        // A start equal to the size is one last empty piece: "a,,b," splits into "a", "", "b" and
        // "", and the empty ones are dropped.
        for (size_t start = 0; ret == 0 && start <= list.size();) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos)
                comma = list.size();
            std::string name = list.substr(start, comma - start);
            if (!name.empty() && VLIBCSzHashSetValue(&pNames, name.c_str(), "") < 0)
                ret = -1;
            start = comma + 1;
        }
        if (ret == 0 && VLIBCSzHashEnumKey(pNames, &pKeys) < 0)
            ret = -1;
        if (ret == 0) {
            /* Every name is a piece of the old text: the new one is never longer. */
            char *out = szUserList;
            // The order is that of the key enumeration, not taken from the old text.
            for (int i = 0; i < pKeys->nItem; i++) {
                const char *name = VLIBCSzListGet(pKeys, i);
                size_t len = strlen(name);
                if (i > 0)
                    *out++ = ',';
                memcpy(out, name, len);
                out += len;
            }
            *out = '\0';
        } else {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
        }
        VLIBCSzHashFree(pNames);
        VLIBCSzListFree(pKeys);
        return ret == 0 ? 1 : -1;
    });
}
