#include <errno.h>
#include <string.h>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

namespace {

const size_t kPathMax = 4096;
const size_t kKeep = 242;

// Long names keep 242 bytes: the first ones, a check character summed from the cut
// bytes, and a short extension.
std::string ShortName(const std::string &name)
{
    static const char kAlphabet[] = "1234567890abcdefghijklmnopqrstuvwxyz-_=+';[]{}~`.!@#$%^&*() ";
    static_assert(sizeof(kAlphabet) - 1 == 60, "check alphabet");
    if (name.size() <= kKeep)
        return name;
    unsigned sum = 0;
    for (size_t i = kKeep - 1; i < name.size(); i++)
        sum += (unsigned char)name[i];
    char check = kAlphabet[sum % 60];
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= name.size() - 6) {
        std::string ext = name.substr(dot);
        return name.substr(0, kKeep - 1 - ext.size()) + check + ext;
    }
    return name.substr(0, kKeep - 1) + check;
}

bool Fits(size_t len, size_t cbLimit)
{
    if (len + 1 <= cbLimit && len + 1 <= kPathMax)
        return true;
    NameTooLong();
    return false;
}

}  // namespace

bool velm::ea::EADirPath(int type, const std::string &path, size_t cbLimit, std::string &out)
{
    if (path.empty() || (type != VELM_EA_TYPE_FILEDIR && type != VELM_EA_TYPE_EADIR)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        errno = ENOENT;
        return false;
    }
    PathParts parts = SplitPath(path);
    std::string fileDir = parts.Prefix() + VELM_EA_DIR + "/" + parts.name;
    if (!Fits(fileDir.size(), cbLimit))
        return false;
    out = type == VELM_EA_TYPE_FILEDIR ? fileDir : parts.Prefix() + VELM_EA_DIR;
    return true;
}

bool velm::ea::CompanionPath(int type, const std::string &path, const char *szSuffix, size_t cbLimit,
                             std::string &out)
{
    if (path.empty() || !szSuffix || (type != VELM_EA_TYPE_FILEDIR && type != VELM_EA_TYPE_EADIR)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    PathParts parts = SplitPath(path);
    std::string base = parts.Prefix() + VELM_EA_DIR + "/";
    const char *sep = type == VELM_EA_TYPE_FILEDIR ? "/" : "@";
    if (!Fits(base.size() + parts.name.size() + 1 + strlen(szSuffix), cbLimit))
        return false;
    std::string name = type == VELM_EA_TYPE_EADIR ? ShortName(parts.name) : parts.name;
    out = base + name + sep + szSuffix;
    return true;
}
