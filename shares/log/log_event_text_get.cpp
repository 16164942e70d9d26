#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "user/user_int.hpp"
#include "velm/eventlog.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

namespace {

/* Event texts by code, for the life of the process; an event found missing holds "". */
PVLIB_SZHASH gEventTexts = nullptr;

/* Adds the texts of one section of the file to the cache; false when it is absent or
 * empty. */
bool LoadSection(const std::string &file, const char *szSection)
{
    PVLIB_SZHASH pSection = VLIBCSzHashAlloc(2048);
    PVLIB_SZLIST pKeys = VLIBCSzListAlloc(512);
    bool ok = pSection && pKeys && VLIBCFileGetSection(file.c_str(), szSection, &pSection) > 0 &&
              VLIBCSzHashEnumKey(pSection, &pKeys) >= 0;
    for (int i = 0; ok && i < pKeys->nItem; i++) {
        const char *key = VLIBCSzListGet(pKeys, i);
        ok = VLIBCSzHashSetValue(&gEventTexts, key, VLIBCSzHashGetValue(pSection, key)) >= 0;
    }
    VLIBCSzHashFree(pSection);
    VLIBCSzListFree(pKeys);
    return ok;
}

/* The text of the event, reading its whole section into the cache when the code is
 * not there yet. false when the section or the event is missing. */
bool EventText(const std::string &file, const char *szKey, const char *szSection,
               std::string &text)
{
    if (!gEventTexts) {
        gEventTexts = VLIBCSzHashAlloc(2048);
        if (!gEventTexts) {
            VLOG_ERR("malloc event hash failed");
            return false;
        }
    }
    const char *cached = VLIBCSzHashGetValue(gEventTexts, szKey);
    if (!cached) {
        if (!LoadSection(file, szSection)) {
            VLOG_ERR("section %s not found in %s", szSection, file.c_str());
            return false;
        }
        cached = VLIBCSzHashGetValue(gEventTexts, szKey);
        if (!cached) {
            VLIBCSzHashSetValue(&gEventTexts, szKey, "");
            VLOG_ERR("event %s not found in %s", szKey, file.c_str());
            return false;
        }
    }
    text = cached;
    return true;
}

/* Every "@1" to "@4" whose argument is given and not empty becomes the argument; the
 * text grows as needed, however often a placeholder stands in it. */
std::string Substitute(const std::string &text, const char *const args[4])
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '@' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '4') {
            const char *arg = args[text[i + 1] - '1'];
            if (arg && *arg) {
                out += arg;
                i++;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

/* A language is a name of the texts folder ("enu", "cht", "ptb" ...): letters, digits,
 * '_' and '-', so that it names one folder there and never a path out of it. */
bool LanguageNameValid(const char *szLang)
{
    size_t n = strlen(szLang);
    if (n == 0 || n > 16 || szLang[0] == '-')
        return false;
    for (const char *p = szLang; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '-')
            return false;
    return true;
}

}  // namespace

char *VELMLogEventTextGet(unsigned int code, const char *szLang, const char *szArg1,
                          const char *szArg2, const char *szArg3, const char *szArg4)
{
    if (!szLang || !LanguageNameValid(szLang)) {
        VLOG_ERR("bad language [%s]", szLang ? szLang : "(null)");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    return velm::NoThrowOr<char *>(nullptr, [&]() -> char * {
        const std::string file =
            vlib::rooted(std::string(VELM_LOG_EVENTS_DIR) + "/" + szLang + "/events");
        char szKey[16], szSection[16];
        snprintf(szKey, sizeof(szKey), "%X", code);
        snprintf(szSection, sizeof(szSection), "%X", code & ~0xFFFFFu);
        std::string text;
        if (!EventText(file, szKey, szSection, text) || text.empty())
            return nullptr;
        const char *const args[4] = {szArg1, szArg2, szArg3, szArg4};
        const std::string out = Substitute(text, args);
        char *sz = strdup(out.c_str());
        if (!sz)
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return sz;
    });
}
