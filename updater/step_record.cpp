// The conversion record of the step runner.
#include "step_record.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string_view>

#include "vlib/log.h"
#include "vlib/rewrite.hpp"

namespace updt {
namespace {

// A record holds a few lines per row; anything larger is not one.
constexpr off_t kMaxRecord = 1 << 20;

// Opens (makes, durable in its folder) and locks the record; -1 when it cannot.
int OpenLocked(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
        if (fd < 0 && errno == EEXIST)
            return OpenLocked(path);  // made by another conversion at the same moment
        if (fd >= 0 && (fsync(fd) != 0 || !vlib::SyncFolderHolding(path))) {
            close(fd);
            return -1;
        }
    }
    struct stat st;
    if (fd >= 0 && (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                    st.st_nlink != 1 || st.st_size > kMaxRecord)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadWhole(int fd, std::string &text)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    text.resize((size_t)st.st_size);
    return pread(fd, text.data(), text.size(), 0) == (ssize_t)text.size();
}

}  // namespace

bool StepRecord::Load(uint32_t build)
{
    build_ = build;
    current_ = false;
    begun_.clear();
    done_.clear();
    std::string text;
    if (fd_ < 0)
        fd_ = OpenLocked(path_);
    if (fd_ < 0 || !ReadWhole(fd_, text)) {
        VLOG_ERR("conversion record %s cannot be read: no recorded step runs", path_.c_str());
        return false;
    }
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (in.eof())
            break;  // no line end: cut by a power cut
        std::istringstream words(line);
        std::string word, name, state;
        words >> word >> name >> state;
        if (first) {
            char *end = nullptr;
            unsigned long long b = strtoull(name.c_str(), &end, 10);
            if (word != "build" || name.empty() || *end) {
                VLOG_ERR("conversion record %s is damaged: no recorded step runs", path_.c_str());
                return false;
            }
            if (b != build)
                return true;
            current_ = true;
            first = false;
        } else if (word == "begun" && !name.empty()) {
            begun_[name] = state;
            done_.erase(name);
        } else if (word == "done" && !name.empty()) {
            done_[name] = true;
        }
    }
    endsLine_ = text.empty() || text.back() == '\n';
    return true;
}

bool StepRecord::Done(const std::string &name) const
{
    return current_ && done_.count(name) != 0;
}

bool StepRecord::Begun(const std::string &name, std::string &state) const
{
    auto it = begun_.find(name);
    if (!current_ || it == begun_.end() || Done(name))
        return false;
    state = it->second;
    return true;
}

StepRecord::~StepRecord()
{
    if (fd_ >= 0)
        close(fd_);
}

// The record begun anew for this build. In place: until a row of this build begins, what the
// file held is of no use, so a cut that leaves it empty or half written loses nothing.
bool StepRecord::Start()
{
    const std::string head = "build " + std::to_string(build_) + "\n";
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, head.data(), head.size(), 0) != (ssize_t)head.size() ||
        fsync(fd_) != 0)
        return false;
    current_ = endsLine_ = true;
    return true;
}

bool StepRecord::Append(const std::string &line)
{
    if (fd_ < 0 || (!current_ && !Start()))
        return false;
    std::string text = (endsLine_ ? "" : "\n") + line + "\n";
    struct stat st;
    bool ok = fstat(fd_, &st) == 0 &&
              pwrite(fd_, text.data(), text.size(), st.st_size) == (ssize_t)text.size();
    ok = fsync(fd_) == 0 && ok;
    endsLine_ = ok;
    return ok;
}

bool StepRecord::MarkBegun(const std::string &name, const std::string &state)
{
    if (!Append("begun " + name + " " + (state.empty() ? "-" : state)))
        return false;
    begun_[name] = state.empty() ? "-" : state;
    done_.erase(name);
    return true;
}

bool StepRecord::MarkDone(const std::string &name)
{
    if (!Append("done " + name))
        return false;
    done_[name] = true;
    return true;
}

}  // namespace updt
