// Acting on what the updater places on a data volume (or in the patch directory on it),
// by descriptor only.
#ifndef UPDT_VOLUME_INT_HPP
#define UPDT_VOLUME_INT_HPP

#include <string>
#include <vector>

namespace updtvol {

// Removes name below dirFd: a folder with everything in it, depth first, each folder opened
// without following a link (a link is removed, never followed). True when nothing stays.
bool RemoveTree(int dirFd, const std::string &name);
// fsync of a file, or of a folder with every file and folder in it.
bool SyncTree(int fd);
// Makes a folder of ours (0700) below dirFd named prefix and eight random hexadecimal
// digits, and opens it: its descriptor, or -1.
int MakeFreshFolder(int dirFd, const std::string &prefix, std::string &name);
// Whether something stands at name below dirFd (never followed).
bool Present(int dirFd, const std::string &name);
// A small regular file below dirFd (of ours), read whole; false when it is missing or not one.
bool ReadSmall(int dirFd, const std::string &name, std::string &text);
// The patch directory: "." the folder the run entered, held as it was (its name may lead
// elsewhere by now), else a path walked without a link. Its descriptor, or -1.
int OpenPatchDir(const char *szPatchDir);
// Whether the volume (a path of this machine) is a file system mounted at that very path: one
// that is not shows the folder it is mounted on. -1 when the mounts cannot be read.
int VolumeMounted(const std::string &volume);
// Lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string &text);

// What a run places on the volume for the next start of the system, in the order it places
// them: the system archive last, so that a start which finds it finds the rest in place. An
// entry moved out of the patch directory names it there (source); one made from it has none.
struct Placed {
    const char *name;
    const char *source;
    bool folder;
};
extern const Placed kPlaced[];
extern const int kPlacedCount;
// Whether name is one of the two forms of the system archive.
bool IsSystemArchive(const std::string &name);

// The run's folder on the volume: the staged entries under their names, what stood at those
// names before (set aside in "old"), the list of entries whose placement began ("placing")
// and of the sources copied, not moved, out of the patch directory ("copied"). A folder whose
// undo found names another user holds keeps only what stood there (in "old") and another
// user's entries that could not go back (in "theirs"), and is marked "kept".
inline constexpr const char *kStagePrefix = ".VelmUpgrade.";
inline constexpr const char *kAside = "old";
inline constexpr const char *kPlacing = "placing";
inline constexpr const char *kCopied = "copied";
inline constexpr const char *kKept = "kept";
inline constexpr const char *kTheirs = "theirs";
// In the run's folder: the entries set aside into "old" that were checked, as they stood at
// their names, to be what an earlier update placed there (name, device and inode); they alone
// go with the folder once the update is past going back. What else stood at a name is kept.
inline constexpr const char *kEarlier = "earlier";

// The call by which a staged entry takes its name in exchange with what stands there; a test
// replaces it to act on the name just before.
struct PlaceCalls {
    int (*renameat2)(int fromDir, const char *szFrom, int toDir, const char *szTo,
                     unsigned int flags);
};
extern PlaceCalls gPlaceCalls;

// On the volume, a folder of the system's holding the list of what the last update placed
// there ("list": name, device, inode and change time of each entry). An entry at a placed name
// is an earlier update's only while it is that very entry, unchanged: a rename, a write or an
// entry added into a folder changes its change time, and another user can make none of root's
// with a given one.
inline constexpr const char *kPlacedDir = ".VelmUpgradePlaced";
inline constexpr const char *kPlacedList = "list";

}  // namespace updtvol

#endif
