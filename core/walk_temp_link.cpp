// New symbolic links made under random names in a folder others can write.
#include <errno.h>
#include <unistd.h>

#include <string>

#include "vlib/walk.hpp"
#include "walk_int.hpp"

int vlib::MakeTempLinkAt(int dirFd, std::string_view prefix, const std::string &target, std::string &name)
{
    for (int tries = 0; tries < 100; tries++) {
        std::string part = walk::RandomPart();
        if (part.empty())
            return -1;
        std::string candidate = std::string(prefix) + part;
        if (symlinkat(target.c_str(), dirFd, candidate.c_str()) == 0) {
            name = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}
