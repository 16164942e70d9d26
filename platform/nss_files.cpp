/*
 * Tells whether the root is unprefixed, and lists a database's /etc and /.nss paths.
 */
#include "nss_files.hpp"

#include "vlib/root.h"

bool plat::NssIsReal()
{
    return *VLIBCRootGet() == '\0';
}

std::vector<std::string> plat::NssFiles(const char *szDatabase)
{
    const std::string name(szDatabase);
    return {vlib::rooted("/etc/" + name), vlib::rooted("/.nss/" + name)};
}
