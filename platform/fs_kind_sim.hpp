// Folders a sandbox declares to be of another file-system kind ("/simfs/kinds").
#ifndef PLATFORM_FS_KIND_SIM_HPP
#define PLATFORM_FS_KIND_SIM_HPP

#include <string>

namespace velmplat {

/* The path a descriptor's path ("/proc/<pid>/fd/<n>", "/proc/self/fd/<n>") stands for, as
 * the kernel shows it; any other path as it is. The system hands such paths to programs
 * and to the attribute calls for a file it has opened and checked; the stand-ins answer by
 * the file's own path. */
std::string SeenPath(const std::string &path);
/* The statfs type of the kind declared for the folder holding hostPath (vfat, ntfs,
 * cifs or hfsplus), or 0 when none is declared. */
unsigned long DeclaredFsMagic(const std::string &hostPath);
/* Whether hostPath lies in a folder declared HFS+. */
bool DeclaredHfs(const std::string &hostPath);

}  // namespace velmplat

#endif
