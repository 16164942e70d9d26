// What another user can leave in a folder anyone may write (/tmp, a share): the kinds a
// test plants at a name root is about to use.
#ifndef VELM_TEST_PLANTED_HPP
#define VELM_TEST_PLANTED_HPP

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace velmtest {

constexpr uid_t kOtherUser = 4321;

struct PlantedKind {
    const char *name;
    uid_t owner;
    int mode;
    bool link;
};

/* Another user's file, root's file that others can write, a link to a root file. */
constexpr PlantedKind kPlantedKinds[] = {{"another user's file", kOtherUser, 0644, false},
                                         {"root's file others can write", 0, 0666, false},
                                         {"a link to a root file", 0, 0644, true}};

/* Puts the kind at abs (replacing what was there): a link to the host path linkTo, or a
 * file holding content. */
inline void Plant(const Sandbox &sb, const std::string &abs, const PlantedKind &kind,
                  const std::string &linkTo, const std::string &content)
{
    std::string at = sb.Path(abs);
    unlink(at.c_str());
    if (kind.link) {
        ASSERT_EQ(symlink(linkTo.c_str(), at.c_str()), 0);
        return;
    }
    sb.Write(abs, content, kind.mode);
    ASSERT_EQ(chown(at.c_str(), kind.owner, kind.owner), 0);
}

/* What another user can leave at a name where root looks for a file of its own (in /tmp
 * or another folder anyone may write), planted at the host path at: a link to root's file
 * outside, a FIFO, a hard link to that file (made by root: only root may link its files),
 * that user's own file holding content, root's file that others can write. */
struct HostilePlant {
    const char *name;
    void (*plant)(const std::string &at, const std::string &outside, const std::string &content);
};
extern const HostilePlant kHostilePlants[5];

/* A second name at the host path at of another user's private file outside (a new host
 * path, made by the plant: kOtherUser's, mode 0600, holding content): what a share user can
 * make where protected_hardlinks is 0, and of any file of theirs where it is 1. Reading
 * through it is reading that user's file; writing, truncating or changing its owner, mode,
 * attributes or times through it is done to the file outside. */
extern const HostilePlant kSecondNameOfAnotherUsersFile;

/* Where hard links are not protected (fs.protected_hardlinks 0) another user can give root's
 * file of a folder anyone may write (a setting copy or a cache file of /tmp) a second name at
 * an absent fixed name; once root replaces or removes the file's first name, what stands at
 * the host path at is root's regular file of one name, closed to others, that no maker put
 * there. Made so here by root (the machine protects hard links): a file holding content made
 * beside at by the system's maker (VLIBCFileRootOwnedOpen), linked at at, its first name
 * removed. */
void PlantSecondNameOfRootsFile(const std::string &at, const std::string &content);
/* The same as a kind of plant, for the tables of kinds (outside is not used). */
extern const HostilePlant kSecondNameOfRootsFile;

/* Another user's folder at the host path at, holding their private file "theirs" with
 * content: a folder where root makes a file, which no rename of a file replaces. */
extern const HostilePlant kAnotherUsersFolder;

/* Every kind of kHostilePlants and kAnotherUsersFolder. */
std::vector<HostilePlant> EveryPlantedKind();

/* For every kind of EveryPlantedKind(): clears each host path of at and plants the kind there
 * as another user would before root's call (outside: the host path of a root file that links
 * and second names point to), runs call (which checks its own success), and expects every
 * planted entry to keep its bytes, owner and mode (through a descriptor taken before the
 * call, so also once its name is gone), outside to keep its state and a planted folder to
 * stand with its file, at its name or set aside beside it. Then clears what the kind left. */
void ExpectEveryPlantKept(const std::vector<std::string> &at, const std::string &outside,
                          const std::function<void()> &call);

/* Makes a new file at the host path at (never through a link) holding content, with mode;
 * as the calling process's user. False on failure. */
bool WriteNew(const std::string &at, const std::string &content, unsigned mode = 0644);

/* The bytes, mode and owner of a host file, to show it was left as it was. */
struct HostFileState {
    std::string bytes;
    unsigned mode = 0;
    unsigned uid = 0;
    bool operator==(const HostFileState &o) const
    {
        return bytes == o.bytes && mode == o.mode && uid == o.uid;
    }
};
HostFileState StateOf(const std::string &path);
/* The same of what the descriptor fd holds (taken before root's call): what stood at a name
 * keeps its bytes, owner and mode even once the name is gone. Empty for -1. */
HostFileState StateOfFd(int fd);
void PrintTo(const HostFileState &s, std::ostream *os);

/* Runs plant in a child process of kOtherUser, so that what it makes is that user's, as on a
 * share; fails the test when plant returns false or the child does not end well. */
void PlantAsOther(const std::function<bool()> &plant);

/* A child process of kOtherUser that swaps the entry at the host path at with a link to
 * linkTo, again and again (an atomic exchange of the two names), until it is destroyed; the
 * folder holding at must be writable by that user. At the end the entry is back at its name. */
class SwapLoop {
public:
    SwapLoop(const std::string &at, const std::string &linkTo);
    ~SwapLoop();
    SwapLoop(const SwapLoop &) = delete;
    SwapLoop &operator=(const SwapLoop &) = delete;
    /* How many exchanges the child made (read at the end). */
    long Swaps();

private:
    std::string at_, link_;
    pid_t pid_ = -1;
    long *shared_ = nullptr;
};

/* For OtherHoldsLock: instead of a flock, a lock of the open file's records (the whole file,
 * fcntl F_OFD_SETLK), for reading or for writing. */
constexpr int kRecordReadLock = 0x1000;
constexpr int kRecordWriteLock = 0x2000;

/* A child process of kOtherUser that opens the host path at read-only (never through a link,
 * never blocking) and takes flock(how) on it (or the record lock how names), then holds it
 * until destroyed: another user holding a lock file open. Held() says whether that user
 * could open and lock the file. */
class OtherHoldsLock {
public:
    explicit OtherHoldsLock(const std::string &at, int how = 2 /* LOCK_EX */);
    ~OtherHoldsLock();
    OtherHoldsLock(const OtherHoldsLock &) = delete;
    OtherHoldsLock &operator=(const OtherHoldsLock &) = delete;
    bool Held() const { return held_; }
    /* The errno of the open or flock that failed (0 when held). */
    int Error() const { return err_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
    int err_ = 0;
};

/* A shell program body (for Sandbox::Script) that outlives its time limit: it ignores
 * SIGTERM, starts a background child of its own (that also ignores it) that writes its
 * process number to the host path pidFile at once and, after lingerSec seconds, "alive" to
 * the host path marker, and then sleeps lingerSec seconds itself. With ownGroup the
 * background child first moves to a process group of its own. */
std::string OutlivingProgramBody(const std::string &pidFile, const std::string &marker,
                                 int lingerSec, bool ownGroup = false);

/* Whether the process pid (read from the host path pidFile, waited for up to 2 seconds to
 * appear) has ended within waitSec seconds: gone or a zombie. False when no number came. */
bool ProcessEndedBy(const std::string &pidFile, double waitSec);

}  // namespace velmtest

#endif
