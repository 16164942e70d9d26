/*
 * Orders records by the bytes of szName, as a qsort callback.
 */
#include <string.h>

#include "velm/net.h"

int NetStatNameCmp(const void *a, const void *b)
{
    return strcmp(static_cast<const VLIB_NET_STAT *>(a)->szName,
                  static_cast<const VLIB_NET_STAT *>(b)->szName);
}
