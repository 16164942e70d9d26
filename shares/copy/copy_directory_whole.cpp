/*
 * Runs CopyDirectoryByRules with whole set, which selects Rules::kWholeTop and keeps second names.
 */
#include "copy_int.hpp"

int velm::copy::CopyDirectoryWhole(const char *szSrc, const char *szDst, const VELMCOPYARGS *pArgs)
{
    return CopyDirectoryByRules(szSrc, szDst, pArgs, true);
}
