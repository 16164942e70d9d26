/*
 * Looks up the names of a USB vendor and product in a text map. A vendor line starts with four hex
 * digits, and its products follow on lines that start with a tab and four hex digits. The search
 * first finds the vendor, then reads only the lines of its block. A buffer is written only when
 * its id is found, so callers can put a fallback text in it beforehand.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "velm/usb.h"
#include "vlib/error.h"
#include "vlib/root.h"
#include "vlib/strtrim.h"

namespace {

constexpr int kRootHubVendor = 0x1D6B;

/* The rest of the line after skip bytes, trimmed, cut to the buffer. */
void CopyRest(char *line, size_t skip, char *szOut, int cbOut)
{
    char *rest = line + skip;
    VLIBCStrTrimSpace(rest, nullptr);
    snprintf(szOut, (size_t)cbOut, "%s", rest);
}

struct LineReader {
    FILE *fp;
    char *line = nullptr;
    size_t cap = 0;
    ~LineReader()
    {
        free(line);
        if (fp)
            fclose(fp);
    }
    bool Next() { return getline(&line, &cap, fp) >= 0; }
};

}  // namespace

int VELMUSBDevLookup(int vendorId, char *szVendor, int cbVendor, int productId, char *szProduct,
                     int cbProduct)
{
    if (!szVendor || !szProduct || cbVendor < 1 || cbProduct < 1)
        return -1;
    // Root hubs are not looked up: the call succeeds and both buffers keep their content.
    if (vendorId == kRootHubVendor)
        return 0;
    LineReader map{fopen(vlib::rooted("/usr/velm/etc.defaults/usb.map").c_str(), "re")};
    if (!map.fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    char vendorKey[16];
    char productKey[16];
    snprintf(vendorKey, sizeof(vendorKey), "%04lx", (unsigned long)(unsigned)vendorId);
    // The tab is part of the key: product 0x12 becomes a tab and "0012", so five bytes are
    // compared and skipped.
    snprintf(productKey, sizeof(productKey), "\t%04lx", (unsigned long)(unsigned)productId);
    bool vendorFound = false;
    while (map.Next()) {
        if (!vendorFound) {
            if (strncasecmp(map.line, vendorKey, 4) == 0) {
                CopyRest(map.line, 4, szVendor, cbVendor);
                vendorFound = true;
            }
            continue;
        }
        // The first line without a tab ends the vendor's block. The product is unknown, but the
        // vendor name has been stored, which is enough for success.
        if (map.line[0] != '\t')
            return 0;
        if (strncasecmp(map.line, productKey, 5) == 0) {
            CopyRest(map.line, 5, szProduct, cbProduct);
            return 0;
        }
    }
    return -1;
}
