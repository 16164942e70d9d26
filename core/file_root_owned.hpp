// The test that a file in a folder others can write is one this system wrote.
#ifndef VLIB_FILE_ROOT_OWNED_HPP
#define VLIB_FILE_ROOT_OWNED_HPP

#include <sys/stat.h>
#include <unistd.h>

#include "vlib/walk.hpp"

namespace vlib {

inline bool RootOwnedStat(const struct stat &st)
{
    return S_ISREG(st.st_mode) && OursStat(st);
}

/* Looks at what stands at a path without following a link: 1 a file this system wrote,
 * 0 nothing, 2 something else (st filled), -1 the look-up failed (logged, 0x2700). */
int RootOwnedLook(const char *szPath, struct stat &st);

}  // namespace vlib

#endif
