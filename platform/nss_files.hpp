// The stand-in name service: the account files under the system root, read in order.
#ifndef PLATFORM_NSS_FILES_HPP
#define PLATFORM_NSS_FILES_HPP

#include <errno.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace plat {

/* True when the system root is "/": the C library's own name service answers. */
bool NssIsReal();

/* The stand-in files of one database ("passwd", "shadow"), in look-up order: the local
 * file under /etc, then the one standing in for the network services. */
std::vector<std::string> NssFiles(const char *szDatabase);

/* Walks the stand-in files of the database with next (an fget*ent_r reader) until
 * match accepts a record. 0 with *ppResult set or null, or the reader's errno value. */
template <typename Rec, typename NextFn, typename MatchFn>
int NssScan(const char *szDatabase, Rec *pRec, char *pBuf, size_t cbBuf, Rec **ppResult,
            NextFn next, MatchFn match)
{
    *ppResult = nullptr;
    for (const std::string &path : NssFiles(szDatabase)) {
        FILE *fp = fopen(path.c_str(), "re");
        if (!fp)
            continue;
        int err = 0;
        Rec *pFound = nullptr;
        while ((err = next(fp, pRec, pBuf, cbBuf, &pFound)) == 0 && pFound) {
            if (match(*pFound)) {
                fclose(fp);
                *ppResult = pFound;
                return 0;
            }
        }
        fclose(fp);
        if (err != 0 && err != ENOENT)
            return err;
    }
    return 0;
}

}  // namespace plat

#endif
