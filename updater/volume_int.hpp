// Acting on what the updater places on a data volume (or in the patch directory on it),
// by descriptor only.
#ifndef UPDT_VOLUME_INT_HPP
#define UPDT_VOLUME_INT_HPP

#include <string>

namespace updtvol {

// Removes name below dirFd: a folder with everything in it, depth first, each folder opened
// without following a link (a link is removed, never followed). True when nothing stays.
bool RemoveTree(int dirFd, const std::string &name);
// fsync of a file, or of a folder with every file and folder in it.
bool SyncTree(int fd);
// Moves name from one folder to another in place of whatever stands there (never through
// it), then syncs both folders.
bool PlaceEntry(int fromFd, int toFd, const std::string &name);
// Makes a folder of ours (0700) below dirFd named prefix and eight random hexadecimal
// digits, and opens it: its descriptor, or -1.
int MakeFreshFolder(int dirFd, const std::string &prefix, std::string &name);

}  // namespace updtvol

#endif
