// The conversion record of the step runner.
#include "step_record.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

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
        errno = EPERM;  // not a record of ours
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

// A complete line of a record: printable words, one blank between them.
bool Printable(const std::string &line)
{
    for (unsigned char c : line)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Each line a record of this system writes ends in its check: a blank, '#' and the FNV-1a
// digest of the rest in eight hexadecimal digits, so that a byte a failing disk changed into
// another printable one (a digit of the build, a letter of a row's name) shows.
constexpr size_t kCheckSize = 10;

std::string Check(std::string_view text)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    char szCheck[kCheckSize + 1];
    snprintf(szCheck, sizeof(szCheck), " #%08x", (unsigned)h);
    return szCheck;
}

std::string Checked(const std::string &text)
{
    return text + Check(text);
}

// The text of a checked line; false when it carries no check that matches.
bool Unchecked(const std::string &line, std::string &text)
{
    if (line.size() <= kCheckSize)
        return false;
    const size_t at = line.size() - kCheckSize;
    if (line.compare(at, kCheckSize, Check(std::string_view(line).substr(0, at))) != 0)
        return false;
    text = line.substr(0, at);
    return true;
}

// Whether text is the start of a first line ("build ", digits, and their check when the
// record has checks), as a cut of its first write leaves it.
bool BeginsBuildLine(const std::string &text)
{
    const std::string word = "build ";
    const size_t n = std::min(text.size(), word.size());
    if (text.compare(0, n, word, 0, n) != 0)
        return false;
    const size_t digits = std::min(text.find_first_not_of("0123456789", n), text.size());
    const std::string mark = " #";
    const size_t m = std::min(text.size() - digits, mark.size());
    return digits == text.size() ||
           (digits > n && text.compare(digits, m, mark, 0, m) == 0 &&
            text.find_first_not_of("0123456789abcdef", digits + m) == std::string::npos &&
            text.size() - digits < kCheckSize);
}

std::vector<std::string> Words(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

}  // namespace

// The lines after the first, of this build's record; false when one is none of its lines
// (or, in a record with checks, its check does not match).
bool StepRecord::Parse(const std::string &text)
{
    std::istringstream in(text);
    std::string raw, line;
    std::getline(in, raw);  // the build, read by the caller
    while (std::getline(in, raw)) {
        if (in.eof())
            break;  // no line end: cut by a power cut
        if (!Printable(raw))
            return false;
        if (!unchecked_ && !Unchecked(raw, line))
            return false;
        if (unchecked_)
            line = raw;
        const std::vector<std::string> w = Words(line);
        if (w.size() == 3 && w[0] == "begun") {
            begun_[w[1]] = w[2];
            done_.erase(w[1]);
        } else if (w.size() == 2 && w[0] == "done") {
            done_[w[1]] = true;
        } else if (w.size() == 1 && w[0] == "damaged") {
            lost_ = true;
        } else {
            return false;
        }
    }
    return true;
}

// The damaged bytes go beside the record, synced; then the record is begun anew in place for
// the build with the mark that what it held is lost. The head is written over the start before
// the rest goes, so that a cut on the way leaves the damaged record or the marked one.
bool StepRecord::SetAsideDamaged(const std::string &text)
{
    const std::string aside = path_ + ".damaged";
    const std::string head =
        Checked("build " + std::to_string(build_)) + "\n" + Checked("damaged") + "\n";
    begun_.clear();
    done_.clear();
    if (vlib::ReplaceFile(aside.c_str(), text) != 0 || !vlib::SyncFolderHolding(aside) ||
        pwrite(fd_, head.data(), head.size(), 0) != (ssize_t)head.size() ||
        ftruncate(fd_, (off_t)head.size()) != 0 || fsync(fd_) != 0) {
        VLOG_ERR("conversion record %s is damaged and cannot be set aside [%m]", path_.c_str());
        return false;
    }
    VLOG_ERR("conversion record %s is damaged: set aside as %s", path_.c_str(), aside.c_str());
    current_ = lost_ = endsLine_ = true;
    return true;
}

StepRecord::State StepRecord::Load(uint32_t build)
{
    build_ = build;
    current_ = lost_ = false;
    begun_.clear();
    done_.clear();
    std::string text;
    if (fd_ < 0)
        fd_ = OpenLocked(path_);
    if (fd_ < 0 && errno == ENOENT) {
        VLOG_ERR("conversion record %s cannot be made: no recorded step runs", path_.c_str());
        return State::kNone;
    }
    if (fd_ < 0 || !ReadWhole(fd_, text)) {
        VLOG_ERR("conversion record %s cannot be read: no recorded step runs", path_.c_str());
        return State::kLost;
    }
    endsLine_ = text.empty() || text.back() == '\n';
    if (text.find('\n') == std::string::npos && BeginsBuildLine(text))
        return State::kOk;  // none yet, or its first line cut by a power cut
    // A record without a check on its first line was written before lines had checks: its
    // lines have none either, and the lines added to it keep its form.
    const std::string raw = text.substr(0, text.find('\n'));
    std::string first;
    unchecked_ = !Unchecked(raw, first);
    if (unchecked_)
        first = raw;
    const std::vector<std::string> head = Words(first);
    const bool headOk = head.size() == 2 && head[0] == "build" &&
                        head[1].find_first_not_of("0123456789") == std::string::npos;
    // Every line is checked, also of a record of another build: a damaged build may read as
    // another, and so may a line end in place of one of its digits.
    if (!headOk || !Parse(text)) {
        SetAsideDamaged(text);
        return State::kLost;
    }
    if (strtoull(head[1].c_str(), nullptr, 10) != build) {
        begun_.clear();
        done_.clear();
        lost_ = false;
        return State::kOk;  // another build's: none for this one
    }
    current_ = true;
    return lost_ ? State::kLost : State::kOk;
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
    const std::string head = Checked("build " + std::to_string(build_)) + "\n";
    unchecked_ = false;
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
    std::string text = (endsLine_ ? "" : "\n") + (unchecked_ ? line : Checked(line)) + "\n";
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
