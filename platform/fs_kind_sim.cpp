/*
 * Looks up the file-system kind declared for the folder that holds a path, reading the rooted
 * "/simfs/kinds" again on each call. DeclaredFsMagic first turns a descriptor path into the file's
 * own path with SeenPath, then tests it against each declared folder with Under. DeclaredHfs
 * compares that answer with the hfsplus number.
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "fs_kind_sim.hpp"
#include "vlib/root.h"

namespace {

const struct {
    const char *name;
    unsigned long magic;
} kKinds[] = {{"vfat", 0x4D44UL}, {"ntfs", 0x5346544EUL}, {"cifs", 0xFF534D42UL}, {"hfsplus", 0x482BUL}};

bool Under(const std::string &path, const std::string &dir)
{
    if (path.compare(0, dir.size(), dir) != 0)
        return false;
    // A shared prefix is not enough: "/a/bc" starts with "/a/b", but the next character is 'c', so
    // it lies outside. The root already ends in its slash and needs its own case.
    return path.size() == dir.size() || path[dir.size()] == '/' || dir == "/";
}

}  // namespace

std::string velmplat::SeenPath(const std::string &path)
{
    if (path.compare(0, 6, "/proc/") != 0)
        return path;
    size_t fd = path.find("/fd/", 6);
    // The descriptor must be the last component; "/proc/self/fd/3/x" is returned unchanged.
    if (fd == std::string::npos || path.find('/', fd + 4) != std::string::npos)
        return path;
    char buf[4200];
    ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
    // A pipe or socket link reads as "pipe:[N]" or the like, with no leading slash, so the path
    // given is kept.
    if (n <= 0 || buf[0] != '/')
        return path;
    // readlink writes no terminator, so the length must come from n.
    return std::string(buf, (size_t)n);
}

unsigned long velmplat::DeclaredFsMagic(const std::string &seenPath)
{
    const std::string hostPath = SeenPath(seenPath);
    FILE *fp = fopen(vlib::rooted("/simfs/kinds").c_str(), "re");
    if (!fp)
        return 0;
    unsigned long magic = 0;
    size_t best = 0;
    char line[4200];
    while (fgets(line, sizeof(line), fp)) {
        line[strcspn(line, "\r\n")] = '\0';
        char *sp = strchr(line, ' ');
        if (!sp)
            continue;
        *sp = '\0';
        // Trailing slashes are removed below because Under looks for the slash just after the
        // folder's name.
        std::string dir = vlib::rooted(sp + 1);
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        // The deepest declared folder wins.
        if (!Under(hostPath, dir) || dir.size() < best)
            continue;
        // An unknown kind changes neither magic nor best. For the same folder declared twice, the
        // later known kind wins.
        for (const auto &k : kKinds)
            if (strcmp(line, k.name) == 0) {
                magic = k.magic;
                best = dir.size();
            }
    }
    fclose(fp);
    return magic;
}

bool velmplat::DeclaredHfs(const std::string &hostPath)
{
    return DeclaredFsMagic(hostPath) == 0x482BUL;
}
