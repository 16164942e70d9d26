/*
 * Compares device names as plain text once a leading "/dev/" is cut; links are not resolved.
 */
#include "spaceexp_int.hpp"

#include <string.h>

namespace {

const char *WithoutDev(const char *szPath)
{
    return strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
}

}  // namespace

bool velm::SpaceSameDevice(const char *a, const char *b)
{
    return strcmp(WithoutDev(a), WithoutDev(b)) == 0;
}
