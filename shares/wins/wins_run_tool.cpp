// The domain tools, run without a shell.
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_child.hpp"
#include "vlib/error.h"
#include "vlib/proc_capture.hpp"
#include "vlib/proc_spawn.hpp"
#include "vlib/proc_wait.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "wins_int.hpp"

extern char **environ;

namespace velm {

namespace {

/* The caller's environment with the added entries in place of its own of their names,
 * and, for a tool given a password, PASSWD_FD=0 in place of any PASSWD or PASSWD_FD. */
std::vector<std::string> ToolEnvironment(std::vector<std::string> added, bool password)
{
    std::vector<std::string> dropped;
    if (password) {
        added.emplace_back("PASSWD_FD=0");
        dropped.emplace_back("PASSWD=");
    }
    for (const std::string &entry : added)
        dropped.push_back(entry.substr(0, entry.find('=') + 1));
    std::vector<std::string> env;
    for (char **pp = environ; *pp; pp++) {
        const std::string entry = *pp;
        bool keep = true;
        for (const std::string &name : dropped)
            keep = keep && entry.rfind(name, 0) != 0;
        if (keep)
            env.push_back(entry);
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

/* The input in a pipe whose read end is returned; -1. Inputs are short (a password
 * and a line end), so the pipe holds them before the tool starts. */
int InputPipe(const std::string &input)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const std::string text = input + "\n";
    bool ok = text.size() < 65536 && write(fds[1], text.data(), text.size()) == (ssize_t)text.size();
    close(fds[1]);
    if (!ok) {
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

}  // namespace

int RunTool(const std::vector<std::string> &argv, const std::string *pInput, int outFd,
            std::string *pOut)
{
    ToolIo io;
    io.input = pInput;
    io.outFd = outFd;
    io.out = pOut;
    return RunToolIo(argv, io);
}

int RunToolIo(const std::vector<std::string> &argv, const ToolIo &io)
{
    const std::string *pInput = io.input;
    const int outFd = io.outFd;
    std::string *pOut = io.out;
    if (argv.empty())
        return -1;
    const std::string prog = vlib::rooted(argv[0]);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const bool ownEnv = pInput || !io.env.empty();
    std::vector<std::string> envText = ownEnv ? ToolEnvironment(io.env, pInput != nullptr) : std::vector<std::string>{};
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int inFd = pInput ? InputPipe(*pInput) : -1;
    if (pInput && inFd < 0)
        return -1;
    int outPipe[2] = {-1, -1};
    const bool capture = outFd < 0 && (pOut || io.err);
    if (capture && pipe2(outPipe, O_CLOEXEC) != 0) {
        if (inFd >= 0)
            close(inFd);
        return -1;
    }
    vlib::SpawnSetup setup;
    setup.in = inFd >= 0 ? inFd : vlib::kSpawnNull;
    const int pipeFd = outPipe[1] >= 0 ? outPipe[1] : vlib::kSpawnNull;
    setup.out = outFd >= 0 ? outFd : pOut ? pipeFd : vlib::kSpawnNull;
    setup.err = io.errToOut ? vlib::kSpawnAsOut : io.err ? pipeFd : vlib::kSpawnNull;
    setup.newSession = true;  // so that its limit ends whatever it started as well
    if (io.inRootDir)
        setup.dir = "/";
    if (ownEnv)
        setup.envp = envp.data();
    /* The tool's status decides: a caller that lets the kernel reap its children would
     * leave none to read, and a failed tool would count as one that succeeded. */
    vlib::SigchldWaitable waitable;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, prog.c_str(), args.data(), setup);
    if (inFd >= 0)
        close(inFd);
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    std::string *text = outPipe[0] < 0 ? nullptr : pOut ? pOut : io.err;
    if (text)
        text->clear();
    vlib::UniqueFd readEnd(outPipe[0]);
    if (err != 0)
        return -1;
    int status = vlib::WaitLimited(pid, argv[0], readEnd.Get(), text, io.timeoutSec,
                                   vlib::kCaptureMaxOutput);
    if (status < 0 && errno == ETIMEDOUT)
        VLIB_ERR(VLIB_ERR_TIMEOUT);
    return status;
}

std::string CommandText(const std::vector<std::string> &argv)
{
    std::string text;
    for (const std::string &a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

}  // namespace velm
