/*
 * Resolves flash-cache symbols and reads numeric settings for the cache code. The first successful
 * look-up fills handle_, and later ones reuse it until the holder's destructor closes it. A
 * missing or malformed setting yields the caller's default instead of an error.
 */
#include "ssd_int.hpp"

#include <stdio.h>

#include <charconv>
#include <string_view>

#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

void *velm::FlashCacheLib::Resolve(const char *szSymbol, const char *szFile, int line)
{
    void *fp = VELMSpaceDlSymGet(&handle_, FCACHE_LIB_PATH, szSymbol);
    if (!fp)
        VLIBCLog(LOG_ERR, "%s:%d Failed to dlopen [%s] of [%s]", szFile, line, szSymbol, FCACHE_LIB_PATH);
    return fp;
}

uint64_t velm::SaturatedMul(uint64_t a, uint64_t b)
{
    uint64_t out;
    return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

uint64_t velm::SsdSettingGet(const char *szKey, uint64_t ullDefault)
{
    char value[64] = "";
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    int rc = VLIBCFileGetKeyValue(conf.c_str(), szKey, value, sizeof(value), 0);
    if (rc < 0) {
        VLOG_ERR("Fail to get [%s] from [%s]", szKey, VLIB_VELMINFO_CONF);
        return ullDefault;
    }
    std::string_view text(value);
    // Digits only, so "-5", "4k" and " 8" all give the default.
    if (rc == 0 || text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return ullDefault;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc::result_out_of_range)
        return UINT64_MAX;
    // Zero also gives the default, so a caller with a non-zero default can divide by the result.
    return ec != std::errc() || n == 0 ? ullDefault : n;
}
