// The state file that tells the user interface how a join or leave went: each reporting
// function's last message, and the first error since the last "start".
#include <string.h>

#include <string>

#include "join_int.hpp"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/kvkeys.h"
#include "vlib/log.h"
#include "vlib/root.h"

/* The longest message the state keeps: its readers take a value into 1024 bytes, and one
 * they cannot read would stand for good, so that no later join could report at all. Cut
 * before a character, never inside one. */
static std::string Fitting(const char *szMessage)
{
    constexpr size_t kMax = 1023;
    std::string text = szMessage;
    if (text.size() <= kMax)
        return text;
    size_t cut = kMax;
    while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80)
        cut--;
    return text.substr(0, cut);
}

static bool StartOrSuccess(const char *szStored)
{
    size_t len = strlen(szStored);
    return strncmp(szStored, "start", len) == 0 || strncmp(szStored, "success", len) == 0;
}

int VELMWinState1Set(const char *szFunc, const char *szMessage)
{
    VLIB_CHECK_ARG(nullptr != szFunc, -1);
    VLIB_CHECK_ARG(nullptr != szMessage, -1);
    if (!*szFunc || strchr(szFunc, '=') || !velm::JoinTextClean(szFunc) ||
        !velm::JoinTextClean(szMessage)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        // Read and rewritten under the records' lock: the message of another step (of a join
        // beside this one) set meanwhile stays, and the pair names the first error.
        velm::JoinRecordsLock lock;
        if (!lock.Held())
            return -1;
        const std::string file = vlib::rooted(VELM_WIN_STATE_FILE);
        char stored[1024] = "";
        int found = VLIBCFileExist(file.c_str())
                        ? VLIBCFileGetKeyValue(file.c_str(), "winstate_error", stored, sizeof(stored), 0)
                        : 0;
        if (found < 0)
            return -1;
        /* The function's message and, unless an earlier error stands, the pair naming this
         * one: written in one rewrite, so that the pair never names another message. */
        const std::string message = Fitting(szMessage);
        velm::HashPtr keys(VLIBCSzHashAlloc(1024));
        bool ok = keys && velm::HashSet(keys, szFunc, message.c_str());
        if (ok && (found == 0 || StartOrSuccess(stored)))
            ok = velm::HashSet(keys, "winstate_func", szFunc) && velm::HashSet(keys, "winstate_error", message.c_str());
        if (!ok) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        return VLIBCFileSetKeys(file.c_str(), keys.get(), nullptr, nullptr) < 0 ? -1 : 0;
    });
}
