// Helpers of the steps on system files: the kind of a fixed path of the system, and the
// text of a command for the messages.
#ifndef UPDT_STEP_FILES_HPP
#define UPDT_STEP_FILES_HPP

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <new>
#include <string>

#include "step_log.hpp"
#include "vlib/error.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace steps::files {

/* The kind of the rooted szAbs, symbolic links followed; false when it is missing. */
inline bool IsRegular(const char *szAbs)
{
    struct stat st;
    return stat(vlib::rooted(szAbs).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline bool IsDirectory(const char *szAbs)
{
    struct stat st;
    return stat(vlib::rooted(szAbs).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool Exists(const char *szAbs)
{
    struct stat st;
    return stat(vlib::rooted(szAbs).c_str(), &st) == 0;
}

/* True when something stands at the host path (or the rooted szAbs) that cannot be read as
 * a file (a folder, a dangling link, a file without read access): a step must not take it
 * for a missing file, which holds nothing to convert. */
inline bool UnreadablePath(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool readable = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0)
        close(fd);
    return !readable;
}

inline bool Unreadable(const char *szAbs)
{
    return UnreadablePath(vlib::rooted(szAbs));
}

/* A command as the system would run it, its words joined by blanks: for messages. */
inline std::string CommandText(std::initializer_list<const char *> words)
{
    std::string text;
    for (const char *w : words) {
        if (!text.empty())
            text += ' ';
        text += w;
    }
    return text;
}

/* Runs fn; a failed allocation gives -1 with 0x0200, logged: no exception leaves a step. */
template <typename Fn>
int Guarded(Fn fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        STEP_ERR("Out of memory");
        return -1;
    }
}

/* Closes a descriptor when it goes. */
struct FdHolder {
    int fd;
    ~FdHolder()
    {
        if (fd >= 0)
            close(fd);
    }
};

/* Replaces the file at path with text through a temporary file beside it, given the owner
 * and mode of st (the file as opened). 0 / -1 (the file as it was, error record set). */
inline int ReplaceWithText(const std::string &path, const struct stat &st, const std::string &text)
{
    vlib::TempRewrite out(path.c_str());
    if (out.Open(&st) != 0)
        return -1;
    if (!vlib::WriteAll(out.Out(), text)) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return out.Commit();
}

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

}  // namespace steps::files

#endif
