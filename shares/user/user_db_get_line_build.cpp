/*
 * Stores a line-based account file through LineFileBuild, inside NoThrow.
 */
#include "user_int.hpp"

int UserDBGetLineBuild(VLIB_BDB *pDb, const char *szPath, const char *szSep)
{
    return velm::NoThrow([&] { return velm::LineFileBuild(pDb, szPath, szSep, 492, "user"); });
}
