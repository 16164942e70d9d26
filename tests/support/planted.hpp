// What another user can leave in a folder anyone may write (/tmp, a share): the kinds a
// test plants at a name root is about to use.
#ifndef VELM_TEST_PLANTED_HPP
#define VELM_TEST_PLANTED_HPP

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>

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

}  // namespace velmtest

#endif
