#include <string.h>

#include "conf_tmp_key_path.hpp"
#include "vlib/root.h"

namespace vlib {

bool ConfTmpKeyPath(const char *szKey, std::string &path)
{
    size_t len = strlen(szKey);
    /* "/tmp/%s" had to fit 64 bytes; longer keys never named a file. */
    if (len == 0 || len > 58 || strchr(szKey, '/') || strcmp(szKey, ".") == 0 ||
        strcmp(szKey, "..") == 0)
        return false;
    path = rooted("/tmp/") + szKey;
    return true;
}

}  // namespace vlib
