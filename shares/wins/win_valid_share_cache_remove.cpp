// Drops the web file manager's cached lists of the domain's valid shares.
#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include "vlib/root.h"
#include "wins_int.hpp"

/* Longest path of a cache file; a longer name is skipped, never cut into another path. */
static constexpr size_t kCachePathMax = 63;

int VELMWinValidShareCacheRemove(void)
{
    return velm::NoThrow([] {
        DIR *dir = opendir(vlib::rooted("/tmp/webfm").c_str());
        if (!dir) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        while (struct dirent *ent = readdir(dir)) {
            if (!strstr(ent->d_name, "webfm.domain.validshare"))
                continue;
            const std::string path = std::string("/tmp/webfm/") + ent->d_name;
            if (path.size() <= kCachePathMax)
                unlink(vlib::rooted(path).c_str());
        }
        closedir(dir);
        return 0;
    });
}
