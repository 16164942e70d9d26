// What another user can make at a System V key that root uses (a semaphore set made first,
// or made and handed to root), and second names of that user's files where root makes
// folders: the kinds a test plants before root takes the key or the name.
#ifndef VELM_TEST_PLANTED_OTHERS_HPP
#define VELM_TEST_PLANTED_OTHERS_HPP

#include <sys/ipc.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "planted.hpp"

namespace velmtest {

/* A semaphore set of one semaphore at a key, planted before root uses the key. */
struct PlantedSemSet {
    const char *name;
    bool byOther;     /* made by kOtherUser (IPC_CREAT | IPC_EXCL), else by root */
    bool handToRoot;  /* its owner then set to root with IPC_SET (the creator stays) */
    int mode;
    int value;        /* 0 would block every taker; above 1 lets two enter together */
};

constexpr PlantedSemSet kPlantedSemSets[] = {
    {"another user's set, held", true, false, 0600, 0},
    {"a set another user made and handed to root, held", true, true, 0600, 0},
    {"a set another user made and handed to root, two units", true, true, 0600, 2},
    {"root's set others may use", false, false, 0666, 1},
};

/* Plants the kind at key (nothing may stand there): the set's id, or -1 (the test fails). */
int PlantSemSet(key_t key, const PlantedSemSet &kind);

/* Whether the set id is gone (removed from the system). */
bool SemSetGone(int id);

/* Whether the set id is root's own: made and owned by root, closed to others. */
bool SemSetRootsOwn(int id);

/* Another user's private file outside (the host path outside: made here, kOtherUser's, mode
 * 0600, holding content) and a second name of it at the host path at (made by root, who may
 * link any file: what a share user can make of their own files). */
void PlantSecondNameOfOthersFile(const std::string &at, const std::string &outside,
                                 const std::string &content);

/* A child process of kOtherUser that, again and again until destroyed, exchanges the entry
 * at the host path at (in a folder that user may write) with a planted one whenever one stands
 * there, then moves what it took away, so that each entry root makes at that name is swapped
 * right after it is made (an owner, mode or times given by name after a mkdir, a symlink or a
 * create). The planted entry is a link to the host path target, or with secondName a second
 * name of it (a file of that user's own, which they may link wherever they like). */
/* The entries a swapper takes by the form of their names: each new entry of the host folder
 * dir whose name begins with prefix (names no one can predict, seen as they are made). */
struct NamesStartingWith {
    std::string dir, prefix;
};

class NewEntrySwapper {
public:
    NewEntrySwapper(const std::string &at, const std::string &target, bool secondName = false);
    NewEntrySwapper(const NamesStartingWith &names, const std::string &target, bool secondName = false);
    ~NewEntrySwapper();
    NewEntrySwapper(const NewEntrySwapper &) = delete;
    NewEntrySwapper &operator=(const NewEntrySwapper &) = delete;
    /* How many exchanges the child made. */
    long Swaps() const;

private:
    /* Forks the child of kOtherUser that runs loop (with the shared count) for ever. */
    void Start(const std::function<void(long *)> &loop);
    pid_t pid_ = -1;
    long *shared_ = nullptr;
};

/* A child process of kOtherUser that opens the host path at read-only (never through a link)
 * and holds an exclusive flock on it until destroyed: a user holding a lock they may open.
 * Held() says whether they could. */
class OtherUserFlock {
public:
    explicit OtherUserFlock(const std::string &at);
    ~OtherUserFlock();
    OtherUserFlock(const OtherUserFlock &) = delete;
    OtherUserFlock &operator=(const OtherUserFlock &) = delete;
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
};

}  // namespace velmtest

#endif
