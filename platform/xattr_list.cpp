#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "fs_kind_sim.hpp"
#include "platform/xattr.h"
#include "xattr_sim.hpp"

namespace {

// The names the file system holds; false with errno on failure.
bool RawNames(const char *szPath, std::vector<std::string> &names)
{
    ssize_t cb = listxattr(szPath, nullptr, 0);
    if (cb < 0)
        return false;
    std::vector<char> raw((size_t)cb + 1);
    cb = cb ? listxattr(szPath, raw.data(), raw.size()) : 0;
    if (cb < 0)
        return false;
    for (size_t at = 0; at < (size_t)cb;) {
        names.emplace_back(raw.data() + at);
        at += names.back().size() + 1;
    }
    return true;
}

// The stand-ins' own attributes (creation time, file attributes) belong to the kernel on
// the appliance, not to the file: they are never listed. A declared HFS+ folder lists
// "user.<name>" as the name it was given, and a fork that holds bytes as
// "com.apple.ResourceFork", as the driver does.
ssize_t List(const char *szPath, char *pList, size_t cbList)
{
    std::vector<std::string> names;
    if (!RawNames(szPath, names))
        return -1;
    bool hfs = velmplat::DeclaredHfs(szPath);
    std::string out;
    char fork[4200];
    struct stat st;
    if (hfs && PLATForkPath(szPath, fork, sizeof(fork)) == 0 && stat(fork, &st) == 0 && st.st_size > 0)
        out = std::string("com.apple.ResourceFork") + '\0';
    for (std::string &name : names) {
        if (velmplat::IsStandInXattr(name))
            continue;
        if (hfs && name.rfind("user.", 0) == 0 && !velmplat::HasXattrNamespace(name.substr(5)))
            name = name.substr(5);
        out += name + '\0';
    }
    if (cbList == 0)
        return (ssize_t)out.size();
    if (out.size() > cbList) {
        errno = ERANGE;
        return -1;
    }
    memcpy(pList, out.data(), out.size());
    return (ssize_t)out.size();
}

}  // namespace

ssize_t PLATListxattr(const char *szPath, char *pList, size_t cbList)
{
    if (!szPath) {
        errno = EFAULT;
        return -1;
    }
    try {
        return List(szPath, pList, cbList);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}
