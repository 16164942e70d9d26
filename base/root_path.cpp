// The system root in front of every fixed absolute path (VELM_ROOT, read once).
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "vlib/error.h"
#include "vlib/root.h"

// Holds one root prefix for the process and puts it before absolute paths. The first VLIBCRootGet
// reads it from the environment unless VLIBCRootSet ran earlier. VLIBCRootPath wraps vlib::rooted
// for callers with a plain buffer.
static bool gRootRead = false;
static std::string gRoot;

static void RootAssign(const char *szRoot)
{
    gRoot = szRoot ? szRoot : "";
    // With the slashes gone, /mnt/ and /etc join as /mnt/etc; a root of / becomes empty, which
    // rooted takes as no prefix.
    while (!gRoot.empty() && gRoot.back() == '/')
        gRoot.pop_back();
    gRootRead = true;
}

const char *VLIBCRootGet(void)
{
    if (!gRootRead)
        RootAssign(getenv("VELM_ROOT"));
    return gRoot.c_str();
}

void VLIBCRootSet(const char *szRoot)
{
    RootAssign(szRoot);
}

int VLIBCRootPath(const char *szAbs, char *szBuf, size_t cbBuf)
{
    if (!szAbs || !szBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path;
    try {
        path = vlib::rooted(szAbs);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // The extra byte is the terminator: an 8-character path needs cbBuf of 9.
    if (path.size() + 1 > cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, path.c_str(), path.size() + 1);
    return (int)path.size();
}

std::string vlib::rooted(std::string_view abs)
{
    const char *root = VLIBCRootGet();
    if (!*root || abs.empty() || abs.front() != '/')
        return std::string(abs);
    std::string out(root);
    out.append(abs);
    return out;
}
