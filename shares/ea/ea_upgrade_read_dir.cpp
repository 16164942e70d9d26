/*
 * Steps through an open directory past "." and "..", returning null at the end; the name sits in
 * one static buffer that the next call overwrites, so a caller copies what it keeps.
 */
#include <string.h>

#include "ea_int.hpp"

const char *EAUpgradeReadDir(DIR *pDir)
{
    static char name[256];
    if (!pDir)
        return nullptr;
    while (struct dirent *ent = readdir(pDir)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        strncpy(name, ent->d_name, sizeof(name) - 1);
        name[sizeof(name) - 1] = '\0';
        return name;
    }
    return nullptr;
}
