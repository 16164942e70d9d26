#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

std::string_view Trimmed(std::string_view text)
{
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

/* The login as stored ('#' written as a backslash and '#') back in plain form. */
std::string Unescaped(std::string_view escaped)
{
    std::string plain;
    for (size_t i = 0; i < escaped.size(); i++) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == '#')
            continue;
        plain += escaped[i];
    }
    return plain;
}

/* Finds the secrets line of the escaped login. 1 found, 0 none, -1 (password too long). */
int FindSecret(FILE *fp, const char *szEscaped, VELM_PPPOE_CONF *pConf)
{
    char szLine[512];
    bool lineStart = true;
    while (fgets(szLine, sizeof(szLine), fp)) {
        std::string_view line(szLine);
        // The tail of an overlong line is no line of its own.
        bool wasStart = lineStart;
        lineStart = !line.empty() && line.back() == '\n';
        if (!wasStart || (!lineStart && !feof(fp)) || szLine[0] == '#')
            continue;
        size_t star = line.find('*');
        if (star == std::string_view::npos)
            continue;
        std::string_view password = Trimmed(line.substr(star + 1));
        if (password.empty() || Trimmed(line.substr(0, star)) != szEscaped)
            continue;
        std::string user = Unescaped(szEscaped);
        if (user.size() >= sizeof(pConf->szUser) || password.size() >= sizeof(pConf->szPassword)) {
            VLIB_ERR(0xBF00);
            return -1;
        }
        user.copy(pConf->szUser, user.size());
        password.copy(pConf->szPassword, password.size());
        return 1;
    }
    return 0;
}

int ConfGet(VELM_PPPOE_CONF *pConf)
{
    std::string conf = vlib::rooted(VELM_PPPOE_CONF_PATH);
    if (VLIBCFileGetKeyValue(conf.c_str(), "ETH", pConf->szInterface,
                             sizeof(pConf->szInterface), 0) <= 0) {
        VLOG_ERR("Failed to get PPPoE ETH setting.[0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    char szEscaped[sizeof(pConf->szUser)] = "";
    int got = VLIBCFileGetKeyValue(conf.c_str(), "USER", szEscaped, sizeof(szEscaped), 0);
    if (got < 0)
        return -1;
    if (got == 0 || !szEscaped[0])
        return 0;
    std::string secrets = vlib::rooted(VELM_PAP_SECRETS_PATH);
    FILE *fp = fopen(secrets.c_str(), "r");
    if (!fp) {
        VLIBCLog(LOG_ERR, "%s (%d) Failed to open %s", VLIB_SRC_FILE, __LINE__, secrets.c_str());
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int found = FindSecret(fp, szEscaped, pConf);
    fclose(fp);
    return found < 0 ? -1 : 0;
}

}  // namespace

int VELMServicePPPoEConfGet(VELM_PPPOE_CONF *pConf)
{
    if (!pConf) {
        VLIBCLog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", VLIB_SRC_FILE, __LINE__);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    memset(pConf, 0, sizeof(*pConf));
    return velm::Guarded(-1, [&] { return ConfGet(pConf); });
}
