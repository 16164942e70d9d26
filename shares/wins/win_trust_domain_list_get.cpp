// The domains of "domain_list", the file built first when it is missing.
#include <algorithm>
#include <string>
#include <vector>

#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "wins_fetch.hpp"
#include "wins_int.hpp"

// Appends to the caller's list in file order. Domains already in *ppList are not compared, and
// those pushed before a failure stay in it, so -1 can come with a partly filled list.
int VELMWinTrustDomainListGet(PVLIB_SZLIST *ppList)
{
    VLIB_CHECK_ARG(nullptr != ppList && nullptr != *ppList, -1);
    return velm::NoThrow([&] {
        if (!velm::TrustSupported())
            return -1;
        const std::string path = velm::PrivatePath("domain_list");
        // Only a missing file starts a build; one that exists is used as it is, whatever its age.
        // The build also returns 0 without writing when a user or group list builder is running,
        // and then the open below fails.
        if (!VLIBCFileExist(path.c_str()) && VELMWinTrustDomainListBuild() != 0)
            return -1;
        vlib::FilePtr fp(fopen(path.c_str(), "re"));
        if (!fp) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        std::string line;
        std::vector<std::string> keys;
        while (vlib::ReadLine(fp.get(), line)) {
            // Both line end characters go, so "CORP\r\n" and "CORP\n" give the same name and the
            // same key.
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (line.empty())
                continue;
            /* One domain once, whatever the letter case of a second line of it. */
            std::string key = velm::DomainKey(line);
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                continue;
            keys.push_back(std::move(key));
            if (VLIBCSzListPush(ppList, line.c_str()) < 0) {
                const char *site = VLIBCErrFileGet();
                VLOG_ERR("VLIBCSzListPush failed!! [0x%04X %s:%d]", VLIBCErrGet(),
                         site ? site : "", VLIBCErrLineGet());
                return -1;
            }
        }
        // A read error must not pass for the end of the file, or a shortened list would be
        // returned as whole.
        if (ferror(fp.get())) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        return 0;
    });
}
