/*
 * Builds a temporary folder that stands for the appliance's file system and makes it the library's
 * root for the life of a Sandbox. Its methods turn appliance paths into host paths with Path and
 * work on those directly, so they keep to their own folder even when the library has been given
 * another root. Write is the path that scripts and plain files share, and it ends in RecordInTmp,
 * which leaves a maker's record for files right in /tmp. The helpers for the working folder and
 * the log likewise undo in their destructors what they set up.
 */
#include "sandbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"
#include "vlib/walk.hpp"
#include "walk_int.hpp"

namespace fs = std::filesystem;

namespace velmtest {

Sandbox::Sandbox()
{
    std::string tmpl = (fs::temp_directory_path() / "velm-sandbox-XXXXXX").string();
    // mkdtemp puts the final name into tmpl itself and makes the folder with mode 0700; the chmod
    // below opens it to other users for reading and entering.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    chmod(root_.c_str(), 0755);
    // This can throw, and a constructor that throws gets no destructor call, so the library's root
    // is changed only afterwards.
    MakeTmp();
    VLIBCRootSet(root_.c_str());
    // The model's capabilities are asked once per process: a new root is a new model.
    VLIBCConfSupportReset();
}

Sandbox::~Sandbox()
{
    // The root is taken from the library before the folder is deleted, so later calls do not
    // resolve into it.
    VLIBCRootSet("");
    VLIBCConfSupportReset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string Sandbox::Path(const std::string &abs) const
{
    if (abs.empty() || abs[0] != '/')
        return root_ + "/" + abs;
    return root_ + abs;
}

void Sandbox::Mkdir(const std::string &abs) const
{
    fs::create_directories(Path(abs));
}

void Sandbox::MakeTmp() const
{
    const char *mode = getenv("VELM_TEST_TMP_MODE");
    const std::string tmp = Path("/tmp");
    // The umask can take bits from mkdir's mode, so chmod sets the exact one. An unset or empty
    // variable gives 01777.
    if (mkdir(tmp.c_str(), 0700) != 0 ||
        chmod(tmp.c_str(), mode && *mode ? (mode_t)strtoul(mode, nullptr, 8) : 01777) != 0)
        throw std::runtime_error("cannot make " + tmp);
}

void Sandbox::Write(const std::string &abs, const std::string &content, int mode) const
{
    std::string p = Path(abs);
    fs::create_directories(fs::path(p).parent_path());
    /* Never write through a link (such as a tool linked in with LinkTool) onto the
     * machine's own file: the sandbox file replaces the link. */
    unlink(p.c_str());
    WriteHostFile(p, content);
    // The new file's mode came from the umask; the chmod makes it exact, which Script needs for
    // its 0755.
    chmod(p.c_str(), mode);
    RecordInTmp(p);
}

void Sandbox::RecordInTmp(const std::string &p) const
{
    // Only direct children of /tmp go on: /tmp/a does, /tmp/d/a does not.
    if (fs::path(p).parent_path() != fs::path(Path("/tmp")) ||
        vlib::walk::OutsideMade(fs::path(p).filename().string()))
        return;
    vlib::UniqueFd dir(open(Path("/tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    /* This sandbox's /tmp, whichever root the library is given now. */
    struct stat st;
    if (!dir.Ok() || fstat(dir.Get(), &st) != 0 || vlib::OursStat(st))
        return;
    // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps the open from waiting on a FIFO
    // without a writer.
    vlib::UniqueFd fd(open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    vlib::walk::MakersLock makers(dir.Get());
    if (!fd.Ok() || !makers.Ok() || makers.Record(fs::path(p).filename().string(), fd.Get()) != 0)
        throw std::runtime_error("cannot record " + p);
    makers.Settle(true);
}

std::string Sandbox::Read(const std::string &abs) const
{
    return ReadHostFile(Path(abs));
}

bool Sandbox::Exists(const std::string &abs) const
{
    struct stat st;
    // lstat looks at the name itself, so a link whose target is missing still exists here.
    return lstat(Path(abs).c_str(), &st) == 0;
}

void Sandbox::LinkTool(const std::string &abs, const std::string &name) const
{
    std::string found;
    // The folders are tried in this order and the first executable match wins; the environment's
    // PATH is not asked.
    for (const char *dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::string cand = std::string(dir) + "/" + name;
        if (access(cand.c_str(), X_OK) == 0) {
            found = cand;
            break;
        }
    }
    if (found.empty())
        throw std::runtime_error("tool not found: " + name);
    std::string p = Path(abs);
    fs::create_directories(fs::path(p).parent_path());
    std::error_code ec;
    // create_symlink fails on a name already taken. remove deletes an old link itself, not the
    // tool it points to.
    fs::remove(p, ec);
    fs::create_symlink(found, p);
}

void Sandbox::Script(const std::string &abs, const std::string &body) const
{
    Write(abs, "#!/bin/sh\n" + body, 0755);
}

std::vector<std::string> Sandbox::List(const std::string &absDir) const
{
    std::vector<std::string> names;
    std::error_code ec;
    // With ec a missing folder gives an empty list instead of an exception.
    for (auto &e : fs::directory_iterator(Path(absDir), ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ScopedChdir::ScopedChdir(const std::string &dir)
{
    char buf[4096];
    if (getcwd(buf, sizeof(buf))) {
        from_ = buf;
        // ok_ turns true only when the old folder is known and the new one entered, so the
        // destructor goes back only then.
        ok_ = chdir(dir.c_str()) == 0;
    }
}

ScopedChdir::~ScopedChdir()
{
    if (ok_ && chdir(from_.c_str()) != 0)
        fprintf(stderr, "cannot go back to %s\n", from_.c_str());
}

// The library holds this object's address as ctx until the destructor clears it.
LogCapture::LogCapture() { VLIBCLogCaptureSet(&LogCapture::Sink, this); }
LogCapture::~LogCapture() { VLIBCLogCaptureSet(nullptr, nullptr); }

void LogCapture::Sink(int, const char *line, void *ctx)
{
    static_cast<LogCapture *>(ctx)->lines_.emplace_back(line);
}

bool LogCapture::Contains(const std::string &text) const
{
    // The text must lie within one logged line; a match across two lines is not found.
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

std::string LogCapture::All() const
{
    std::string all;
    for (auto &l : lines_)
        all += l + "\n";
    return all;
}

double MonotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

std::string ReadHostFile(const std::string &path)
{
    // In blocks straight into the result: a stream buffer that grows copies a large file
    // again and again (slow under the sanitizer).
    std::ifstream in(path, std::ios::binary);
    std::string out;
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec)
        out.reserve((size_t)size);
    char block[65536];
    // The last block comes up short and fails the read, yet gcount still holds its bytes: 70000
    // bytes arrive as 65536 and then 4464.
    while (in.read(block, sizeof(block)) || in.gcount() > 0)
        out.append(block, (size_t)in.gcount());
    return out;
}

void WriteHostFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace velmtest
