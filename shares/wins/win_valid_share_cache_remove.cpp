// Drops the web file manager's cached lists of the domain's valid shares.
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "wins_int.hpp"

/* Longest path of a cache file; a longer name is skipped, never cut into another path. */
static constexpr size_t kCachePathMax = 63;

int VELMWinValidShareCacheRemove(void)
{
    return velm::NoThrow([] {
        /* The folder is reached by descriptor, never through a link, and its entries are
         * removed by name in it: nothing outside it can be removed, whoever made it. */
        int fd = vlib::WalkOpenBelow(vlib::rooted("/tmp").c_str(), "webfm", O_RDONLY | O_DIRECTORY);
        DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                close(fd);
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        while (struct dirent *ent = readdir(dir)) {
            if (!strstr(ent->d_name, "webfm.domain.validshare"))
                continue;
            if (strlen("/tmp/webfm/") + strlen(ent->d_name) <= kCachePathMax)
                unlinkat(dirfd(dir), ent->d_name, 0);
        }
        closedir(dir);
        return 0;
    });
}
