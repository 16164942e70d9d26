#include <string.h>
#include <strings.h>

#include <string_view>

#include "share_int.hpp"

/* The rest begins with "#recycle" as a whole component. */
static bool IsBin(std::string_view rest)
{
    constexpr std::string_view bin = "#recycle";
    return rest.substr(0, bin.size()) == bin && (rest.size() == bin.size() || rest[bin.size()] == '/');
}

/* The rest behind n leading components, or npos when it has fewer. */
static std::string_view SkipComponents(std::string_view rest, int n)
{
    for (int i = 0; i < n; i++) {
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos || slash == 0)
            return std::string_view();
        rest.remove_prefix(slash + 1);
    }
    return rest;
}

int VELMShareIsShareRecycle(const char *szPath)
{
    if (!szPath || strlen(szPath) <= 1 || szPath[0] != '/') {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    PVELMSHARE pShare = nullptr;
    if (VELMShareGetByAttrStr(szPath, VELM_SHARE_ATTR_PATH, &pShare) != 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    std::string_view rest(szPath);
    rest.remove_prefix(strlen(pShare->szPath));
    if (!rest.empty() && rest[0] == '/')
        rest.remove_prefix(1);
    bool inBin;
    /* Only the homes share itself keeps a bin per user ("homesick" is a share like any). */
    if (strcasecmp(pShare->szName, "homes") != 0)
        inBin = IsBin(rest);
    else if (rest.substr(0, 4) == "@DH-")
        inBin = IsBin(SkipComponents(rest, 3));
    else
        inBin = IsBin(SkipComponents(rest, 1));
    VELMShareFree(pShare);
    return inBin ? 1 : 0;
}
