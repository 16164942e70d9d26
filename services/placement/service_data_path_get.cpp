/*
 * Builds the text that names a service's data below a volume's root, relative and without a
 * leading slash. The entry function checks its arguments, then the helper picks the form by data
 * kind and copies it out. The result is 0 on success, -1 on bad input, or the buffer size needed.
 */
#include <string.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/serviceplace.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

int DataPathGet(const VELM_SERVICE_INFO *psInfo, char *szBuf, int cbBuf)
{
    std::string name = velm::FieldText(psInfo->szName);
    std::string text;
    switch (psInfo->dataKind) {
    case VELM_SERVICE_DATA_HIDDEN:
        text = "@" + name;
        break;
    case VELM_SERVICE_DATA_SHARE:
        text = name;
        break;
    case VELM_SERVICE_DATA_DATABASE:
        text = "@database/" + name;
        break;
    default:
        VLOG_ERR("Unknown share type [%d]", psInfo->dataKind);
        return -1;
    }
    // A text that does not fit is never cut: the caller learns the size it needs.
    if (text.size() >= (size_t)cbBuf) {
        // A name of 5 characters after "@database/" makes 15, so a buffer of 15 gets an empty
        // string and the answer is 16.
        szBuf[0] = '\0';
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return (int)text.size() + 1;
    }
    memcpy(szBuf, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

int VELMServiceDataPathGet(const VELM_SERVICE_INFO *psInfo, char *szBuf, int cbBuf)
{
    if (!psInfo || !szBuf || cbBuf < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return DataPathGet(psInfo, szBuf, cbBuf); });
}
