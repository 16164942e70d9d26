#include <errno.h>
#include <string.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "fs_kind_sim.hpp"
#include "platform/xattr.h"
#include "xattr_sim.hpp"

namespace {

// A declared HFS+ folder lists "user.<name>" as the name it was given.
ssize_t ListHfs(const char *szPath, char *pList, size_t cbList)
{
    ssize_t cb = listxattr(szPath, nullptr, 0);
    if (cb <= 0)
        return cb;
    std::vector<char> raw((size_t)cb);
    cb = listxattr(szPath, raw.data(), raw.size());
    if (cb < 0)
        return cb;
    std::string out;
    for (size_t at = 0; at < (size_t)cb;) {
        std::string name(raw.data() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) == 0 && !velmplat::HasXattrNamespace(name.substr(5)))
            name = name.substr(5);
        out += name;
        out += '\0';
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
    if (szPath && velmplat::DeclaredHfs(szPath)) {
        try {
            return ListHfs(szPath, pList, cbList);
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
    }
    return listxattr(szPath, pList, cbList);
}
