// A process descriptor limit set so low that only a given number of new descriptors can be
// opened, put back when the holder goes: to make an open fail with EMFILE where a road
// holds one descriptor per level or item.
#ifndef VELM_TEST_FD_LIMIT_HPP
#define VELM_TEST_FD_LIMIT_HPP

#include <sys/resource.h>
#include <unistd.h>

namespace velmtest {

class FdLimit {
public:
    /* Lets `left` more descriptors be opened (from the lowest free one on). */
    explicit FdLimit(int left)
    {
        if (getrlimit(RLIMIT_NOFILE, &old_) != 0)
            return;
        int lowest = dup(0);
        if (lowest < 0)
            return;
        close(lowest);
        struct rlimit tight = old_;
        tight.rlim_cur = (rlim_t)(lowest + left);
        set_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~FdLimit() { Lift(); }
    FdLimit(const FdLimit &) = delete;
    FdLimit &operator=(const FdLimit &) = delete;
    bool Set() const { return set_; }
    void Lift()
    {
        if (set_)
            setrlimit(RLIMIT_NOFILE, &old_);
        set_ = false;
    }

private:
    struct rlimit old_ {};
    bool set_ = false;
};

}  // namespace velmtest

#endif
