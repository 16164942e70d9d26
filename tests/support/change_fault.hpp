// A change set made to fail where a test chooses: the first time a new content is to be put
// in place of a given file, its rename fails (EIO); every other call, the put-back included,
// goes on as before.
#ifndef VELM_TEST_CHANGE_FAULT_HPP
#define VELM_TEST_CHANGE_FAULT_HPP

#include <errno.h>

#include <string>

#include "change_set_int.hpp"

namespace velmtest {

/* Whether a write of the change set is its journal's commit record ("C", then its check). */
inline bool IsCommitRecord(const void *pData, size_t cb)
{
    const std::string text(static_cast<const char *>(pData), cb);
    return text == "C\n" || text.rfind("C\t", 0) == 0;
}

class RenameFailsOnce {
public:
    /* target: the host path of the file whose first rename fails. */
    explicit RenameFailsOnce(const std::string &target) : saved_(vlib::gChangeSetCalls)
    {
        Target() = target;
        Failed() = false;
        Real() = saved_.renameat2;
        vlib::gChangeSetCalls.renameat2 = Rename;
    }
    ~RenameFailsOnce() { vlib::gChangeSetCalls = saved_; }
    RenameFailsOnce(const RenameFailsOnce &) = delete;
    RenameFailsOnce &operator=(const RenameFailsOnce &) = delete;
    /* Whether the rename was tried and failed. */
    static bool Hit() { return Failed(); }

private:
    using RenameFn = int (*)(int, const char *, int, const char *, unsigned int);
    static std::string &Target()
    {
        static std::string target;
        return target;
    }
    static bool &Failed()
    {
        static bool failed = false;
        return failed;
    }
    static RenameFn &Real()
    {
        static RenameFn real = nullptr;
        return real;
    }
    static int Rename(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
    {
        if (!Failed() && Target() == szTo) {
            Failed() = true;
            errno = EIO;
            return -1;
        }
        return Real()(fromDir, szFrom, toDir, szTo, flags);
    }
    vlib::ChangeSetCalls saved_;
};

}  // namespace velmtest

#endif
