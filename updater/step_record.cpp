// The conversion record of the step runner.
#include "step_record.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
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

bool ReadWhole(const std::string &path, std::string &text, bool &missing)
{
    missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return missing;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
              st.st_size <= kMaxRecord;
    if (ok) {
        text.resize((size_t)st.st_size);
        ok = pread(fd, text.data(), text.size(), 0) == (ssize_t)text.size();
    }
    close(fd);
    return ok;
}

}  // namespace

bool StepRecord::Load(uint32_t build)
{
    build_ = build;
    current_ = false;
    begun_.clear();
    done_.clear();
    std::string text;
    bool missing = false;
    if (!ReadWhole(path_, text, missing)) {
        VLOG_ERR("conversion record %s cannot be read: no recorded step runs", path_.c_str());
        return false;
    }
    if (missing)
        return true;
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

// The record made anew for this build, durable name and bytes.
bool StepRecord::Start()
{
    if (vlib::ReplaceFile(path_.c_str(), "build " + std::to_string(build_) + "\n") != 0)
        return false;
    current_ = endsLine_ = true;
    return true;
}

bool StepRecord::Append(const std::string &line)
{
    if (!current_ && !Start())
        return false;
    int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text = (endsLine_ ? "" : "\n") + line + "\n";
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              write(fd, text.data(), text.size()) == (ssize_t)text.size();
    ok = fsync(fd) == 0 && ok;
    close(fd);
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
