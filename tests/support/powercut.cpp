#include "powercut.hpp"
#include "powercut/sparse_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace velmtest {

namespace {

struct Change {
    char kind;                      // D, C, R, M, X (see powercut.c)
    std::string key;                // D: dev:ino; C, R, M, X: dev
    std::string path, other, what;  // the path (M, X: from), M, X: to; R, M: what stood there
    std::string replaced;           // R, M: the dev:ino of the regular file that stood there
    std::set<std::string> folders;  // C, R, M, X: the folders whose sync makes it durable
    bool durable = false;
};


std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Puts the bytes of a copy the library made ("-": none, the file empty) back into path.
void PutBytes(const std::string &path, const std::string &copy, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
    if (fd < 0)
        return;
    int src = copy == "-" ? -1 : open(copy.c_str(), O_RDONLY);
    if (src >= 0) {
        if (SparseCopy(src, fd, pwrite64) != 0)
            perror(path.c_str());
        close(src);
    }
    fchmod(fd, mode);
    close(fd);
}

std::vector<Change> ReadRecord(const std::string &path)
{
    std::vector<Change> changes;
    // A file's number may be taken by a file made after it was freed: a sync of the new file
    // makes only its own changes durable, from its first (empty) state on, which an open
    // that makes a file notes right after the name.
    std::map<std::string, size_t> born;  // dev:ino -> the first change of the file that has it
    std::string made;                    // the name the line before made
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = PowerCutFields(line);
        if (f.empty() || f[0].size() != 1)
            continue;
        char k = f[0][0];
        auto each = [&](auto test) {
            for (Change &c : changes) {
                if (!c.durable && test(c))
                    c.durable = true;
            }
        };
        std::string madeBefore = std::move(made);
        made.clear();
        if (k == 'D' && f.size() == 4) {
            if (f[2] == madeBefore && f[3] == "-")
                born[f[1]] = changes.size();
            changes.push_back({'D', f[1], f[2], "", f[3], "", {}});
        } else if ((k == 'C' && f.size() == 4) || (k == 'R' && f.size() == 6)) {
            if (k == 'C')
                made = f[3];
            changes.push_back({k, f[1], f[3], "", k == 'R' ? f[4] : "", k == 'R' ? f[5] : "", {f[2]}});
        } else if ((k == 'M' && f.size() == 8) || (k == 'X' && f.size() == 6)) {
            changes.push_back({k, f[1], f[4], f[5], k == 'M' ? f[6] : "", k == 'M' ? f[7] : "", {f[2], f[3]}});
        } else if (k == 'S' && f.size() == 2) {
            auto first = born.find(f[1]);
            for (size_t i = first == born.end() ? 0 : first->second; i < changes.size(); ++i) {
                if (changes[i].kind == 'D' && changes[i].key == f[1])
                    changes[i].durable = true;
            }
        } else if (k == 'Y' && f.size() == 2) {
            each([&](Change &c) {
                return c.kind != 'D' && c.folders.erase(f[1]) > 0 && c.folders.empty();
            });
        } else if (k == 'F' && f.size() == 2) {
            each([&](const Change &c) {
                return c.key == f[1] || c.key.rfind(f[1] + ":", 0) == 0;
            });
        } else if (k == 'A') {
            each([](const Change &) { return true; });
        }
    }
    return changes;
}

// The files this cut made anew (a removed or replaced one put back), by the dev:ino they had,
// with the path of the new one: their older byte changes apply to it. Only the file that stood
// there counts: another file that had the name earlier (or its number) keeps its own.
using Remade = std::map<std::string, std::string>;

// A file made anew that an undo moved from one name to another (to "": removed): its older
// byte changes follow it.
void Moved(Remade &remade, const std::string &from, const std::string &to)
{
    for (auto it = remade.begin(); it != remade.end();) {
        if (it->second != from) {
            ++it;
        } else if (to.empty()) {
            it = remade.erase(it);
        } else {
            it->second = to;
            ++it;
        }
    }
}

// Puts back what stood at path ("file:COPY:MODE", "dir:MODE", "link:TARGET"), the file of
// that dev:ino.
void PutBack(const std::string &path, const std::string &what, const std::string &replaced, Remade &remade)
{
    std::error_code ec;
    if (what.rfind("file:", 0) == 0) {
        size_t colon = what.rfind(':');
        std::string copy = what.substr(5, colon - 5);
        mode_t mode = (mode_t)strtoul(what.c_str() + colon + 1, nullptr, 8);
        fs::remove_all(path, ec);
        PutBytes(path, copy, mode);
        if (replaced != "-")
            remade[replaced] = path;
    } else if (what.rfind("dir:", 0) == 0) {
        fs::remove_all(path, ec);
        mkdir(path.c_str(), (mode_t)strtoul(what.c_str() + 4, nullptr, 8));
    } else if (what.rfind("link:", 0) == 0) {
        fs::remove_all(path, ec);
        if (symlink(what.substr(5).c_str(), path.c_str()) != 0)
            perror(path.c_str());
    }
}

// Where the file of the byte change i stands once the later changes that last are kept: the
// renames whose folders were synced move it (a temporary file renamed over its target).
std::string PathNow(const std::vector<Change> &changes, size_t i)
{
    std::string path = changes[i].path;
    for (size_t j = i + 1; j < changes.size(); ++j) {
        const Change &c = changes[j];
        if (!c.durable || (c.kind != 'M' && c.kind != 'X'))
            continue;
        if (c.path == path)
            path = c.other;
        else if (c.kind == 'X' && c.other == path)
            path = c.path;
    }
    return path;
}

// Bytes go back into the file they were noted of: a file since renamed over that name for
// good (its folder synced) is another one and keeps its own.
bool SameFile(const Change &c, const struct stat &st)
{
    return c.key == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

/* Undoes change i; dataPath: where a byte change's file stands now. */
void Undo(const Change &c, const std::string &dataPath, Remade &remade)
{
    std::error_code ec;
    struct stat st;
    switch (c.kind) {
    case 'D': {
        auto again = remade.find(c.key);
        const std::string &path = again != remade.end() ? again->second : dataPath;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (again != remade.end() || SameFile(c, st)))
            PutBytes(path, c.what, st.st_mode & 07777);
        break;
    }
    case 'C':
        fs::remove_all(c.path, ec);
        Moved(remade, c.path, "");
        break;
    case 'R':
        PutBack(c.path, c.what, c.replaced, remade);
        break;
    case 'M':
        if (lstat(c.other.c_str(), &st) == 0 && rename(c.other.c_str(), c.path.c_str()) == 0)
            Moved(remade, c.other, c.path);
        PutBack(c.other, c.what, c.replaced, remade);
        break;
    case 'X':
        if (renameat2(AT_FDCWD, c.path.c_str(), AT_FDCWD, c.other.c_str(), RENAME_EXCHANGE) == 0) {
            Moved(remade, c.path, "\n");
            Moved(remade, c.other, c.path);
            Moved(remade, "\n", c.other);
        }
        break;
    }
}

}  // namespace

PowerCut::PowerCut(std::string dir, std::vector<std::string> keep)
    : dir_(std::move(dir)), keep_(std::move(keep))
{
    std::error_code ec;
    fs::create_directories(dir_, ec);
}

PowerCut::~PowerCut()
{
    std::error_code ec;
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

std::vector<std::string> PowerCut::Env() const
{
    std::string keep;
    for (const std::string &k : keep_)
        keep += (keep.empty() ? "" : ":") + k;
    return {"LD_PRELOAD=" + PowerCutLibrary(), "VELM_POWERCUT_DIR=" + dir_,
            "VELM_POWERCUT_KEEP=" + keep};
}

std::vector<std::string> PowerCut::EnvStoppingAt(size_t n) const
{
    std::vector<std::string> env = Env();
    env.push_back("VELM_POWERCUT_STOP=" + std::to_string(n));
    return env;
}

size_t PowerCut::Steps() const
{
    return (size_t)strtoul(ReadAll(dir_ + "/steps").c_str(), nullptr, 10);
}

bool PowerCut::Stopped() const
{
    struct stat st;
    return stat((dir_ + "/stopped").c_str(), &st) == 0;
}

std::vector<std::string> PowerCut::StepsSaid() const
{
    std::vector<std::string> said;
    std::stringstream in(ReadAll(dir_ + "/steps.trace"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = PowerCutFields(line);
        size_t n = f.size() >= 3 ? (size_t)strtoul(f[0].c_str(), nullptr, 10) : 0;
        if (n == 0)
            continue;
        if (said.size() < n)
            said.resize(n);
        said[n - 1] = f[2] + (f.size() > 3 ? " " + f[3] : "");
    }
    return said;
}

std::string PowerCut::StepSaid(size_t n) const
{
    std::vector<std::string> said = StepsSaid();
    return n >= 1 && n <= said.size() ? said[n - 1] : "";
}

size_t PowerCut::FirstStep(const std::string &what, const std::string &path) const
{
    std::stringstream in(ReadAll(dir_ + "/steps.trace"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = PowerCutFields(line);
        if (f.size() == 4 && f[2] == what && f[3] == path)
            return (size_t)strtoul(f[0].c_str(), nullptr, 10);
    }
    return 0;
}

namespace {

// A file removed or replaced for good is gone with its bytes: its number may be a newer file's
// by now (at the same name, once that one is renamed there), and what was noted of the old one
// must not go back into it.
void ForgetGoneFiles(std::vector<Change> &changes)
{
    for (size_t j = 0; j < changes.size(); ++j) {
        const Change &gone = changes[j];
        if (!gone.durable || (gone.kind != 'M' && gone.kind != 'R') || gone.replaced.empty() ||
            gone.replaced == "-")
            continue;
        for (size_t i = 0; i < j; ++i) {
            if (changes[i].kind == 'D' && changes[i].key == gone.replaced)
                changes[i].durable = true;
        }
    }
}

}  // namespace

size_t PowerCut::Cut()
{
    std::vector<Change> changes = ReadRecord(dir_ + "/record");
    ForgetGoneFiles(changes);
    size_t undone = 0;
    Remade remade;
    for (size_t i = changes.size(); i-- > 0;) {
        if (!changes[i].durable) {
            Undo(changes[i], changes[i].kind == 'D' ? PathNow(changes, i) : "", remade);
            ++undone;
        }
    }
    Forget();
    return undone;
}

void PowerCut::Forget()
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir_, ec))
        fs::remove_all(entry.path(), ec);
}

std::vector<std::string> PowerCutFields(const std::string &line)
{
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, '\t'))
        f.push_back(item);
    return f;
}

std::string PowerCutLibrary()
{
#ifdef VELM_POWERCUT_LIB_DIR
    // Built for the test programs' arch and for the machine's own: each dynamic loader reads
    // $LIB as its own arch's library folder (lib/i386-linux-gnu, lib/x86_64-linux-gnu ...).
    return std::string(VELM_POWERCUT_LIB_DIR) + "/$LIB/libvelm_powercut.so";
#else
    return VELM_POWERCUT_LIB;
#endif
}

}  // namespace velmtest
