// Counts the files renamed into place at one name of a folder (inotify): a change made in
// one rewrite renames its file once, and no reader meets a state half-way.
#ifndef VELM_TEST_RENAME_WATCH_HPP
#define VELM_TEST_RENAME_WATCH_HPP

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace velmtest {

class RenameWatch {
public:
    /* path: the host path of the file. */
    explicit RenameWatch(const std::string &path) : name_(path.substr(path.rfind('/') + 1))
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, path.substr(0, path.rfind('/')).c_str(), IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RenameWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RenameWatch(const RenameWatch &) = delete;
    RenameWatch &operator=(const RenameWatch &) = delete;

    /* The renames onto the name since the watch began; -1 when it could not watch. */
    int Count()
    {
        if (fd_ < 0)
            return -1;
        alignas(struct inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof(buf))) > 0) {
            for (char *p = buf; p < buf + n;) {
                const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(p);
                if (e->len && name_ == e->name)
                    ++count_;
                p += sizeof(struct inotify_event) + e->len;
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
};

}  // namespace velmtest

#endif
