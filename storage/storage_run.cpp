/*
 * Runs a program to its end and turns its wait status into an exit code, and has two helpers for
 * program output: one opens a log file, the other cuts captured text into lines.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "proc_child.hpp"
#include "storage_int.hpp"
#include "vlib/proc_spawn.hpp"
#include "vlib/root.h"

int velm::RunStatus(const std::vector<std::string> &argv, int fdOut, int *pRaw)
{
    if (pRaw)
        *pRaw = -1;
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    // The pointers refer to the strings in argv, which must stay unchanged until Spawn has
    // returned.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    vlib::SpawnSetup setup;
    if (fdOut >= 0)
        setup.out = setup.err = fdOut;
    vlib::SigchldWaitable waitable;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, args[0], args.data(), setup);
    if (err != 0 && vlib::SpawnNoChild(err))
        return -1;
    if (err != 0) {
        /* The end of a forked child that cannot exec the program. */
        if (pRaw)
            *pRaw = 127 << 8;
        return 127;
    }
    int status = 0;
    if (vlib::WaitRetry(pid, &status, 0) < 0)
        return -1;
    if (pRaw)
        *pRaw = status;
    // A child ended by a signal gives -1; only the raw status tells which signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int velm::OpenProgramLog(const char *szAbs, bool append)
{
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    return open(vlib::rooted(szAbs).c_str(), flags, 0644);
}

std::vector<std::string> velm::OutputLines(const std::string &output)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t nl = output.find('\n', pos);
        // Text after the last newline is still a line: "a\r\nb" gives "a" and "b", while "a\n"
        // gives only "a".
        if (nl == std::string::npos)
            nl = output.size();
        std::string line = output.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = nl + 1;
    }
    return lines;
}
