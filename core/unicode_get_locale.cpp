// The collation locale of the process and its check against the known locales.
#include <cstring>

#include "vlib/error.h"
#include "vlib/unicode.h"

namespace {
char gLocale[32] = "";
bool gLocaleKnown = false;
const char *const kKnownLocales[] = {"",      "de_DE", "en_US", "es_ES",      "fr_FR",       "it_IT",
                                     "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE"};
}  // namespace

int VLIBCUnicodeGetLocale(const void *pRecheck, const char **pszName)
{
    // The name is handed out before the check, so the caller has it even when -1 follows. It
    // points at gLocale itself, not at a copy.
    if (pszName)
        *pszName = gLocale;
    // A non-null pRecheck forces a new comparison. A failed check is not remembered, so the next
    // call compares again.
    if (!pRecheck && gLocaleKnown)
        return 1;
    for (const char *known : kKnownLocales) {
        if (std::strcmp(gLocale, known) == 0) {
            gLocaleKnown = true;
            return 1;
        }
    }
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return -1;
}
