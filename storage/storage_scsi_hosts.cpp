/*
 * Lists the SCSI host names found in sysfs, sorted; false means the folder could not be opened,
 * and the list is then empty.
 */
#include <dirent.h>
#include <fnmatch.h>
#include <string.h>

#include <algorithm>

#include "storage_int.hpp"

bool velm::ScsiHostEntries(std::vector<std::string> &names)
{
    names.clear();
    DIR *dir = opendir(vlib::rooted("/sys/class/scsi_host/").c_str());
    if (!dir)
        return false;
    while (struct dirent *ent = readdir(dir)) {
        if (fnmatch("host*", ent->d_name, 0) == 0)
            names.emplace_back(ent->d_name);
    }
    closedir(dir);
    // The order is by bytes, not by number: host10 comes before host2.
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return strcmp(a.c_str(), b.c_str()) < 0; });
    return true;
}
