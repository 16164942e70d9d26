// The outside tools of the encryption actions, run without a shell: secrets reach them
// through pipes only, never through their arguments or environment.
#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "enc_int.hpp"
#include "proc_child.hpp"
#include "vlib/log.h"
#include "vlib/proc_spawn.hpp"
#include "vlib/proc_wait.hpp"
#include "vlib/root.h"

namespace velm::enc {

namespace {

/* A pipe holding text, its read end returned; -1. The texts are a few short lines, so
 * the pipe holds them before the tool starts. */
int TextPipe(const std::string &text)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    bool ok = text.size() < 4096 && write(fds[1], text.data(), text.size()) == (ssize_t)text.size();
    close(fds[1]);
    if (!ok) {
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

struct Fds {
    int in = -1, pass = -1, outR = -1, outW = -1;
    ~Fds()
    {
        for (int fd : {in, pass, outR, outW})
            if (fd >= 0)
                close(fd);
    }
};

}  // namespace

int RunTool(const std::vector<std::string> &argv, const ToolIo &io)
{
    if (argv.empty()) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const std::string prog = vlib::rooted(argv[0]);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::string path = "PATH=/sbin:/bin:/usr/sbin:/usr/bin:/usr/velm/sbin:/usr/velm/bin";
    char *envp[] = {path.data(), nullptr};

    Fds fds;
    int out[2];
    if ((fds.in = TextPipe(io.input)) < 0 || (io.passFd && (fds.pass = TextPipe(*io.passFd)) < 0)) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    if (io.out) {
        if (pipe2(out, O_CLOEXEC) != 0) {
            VLIB_ERR(VLIB_ERR_CHILD);
            return -1;
        }
        fds.outR = out[0];
        fds.outW = out[1];
    }
    vlib::SpawnSetup setup;
    setup.in = fds.in;
    setup.out = fds.outW >= 0 ? fds.outW : vlib::kSpawnNull;
    if (fds.pass >= 0)
        setup.keep.push_back({fds.pass, kPassFd});
    setup.closeLocks = true;
    setup.newSession = true;  // so that its limit ends whatever it started as well
    setup.dir = vlib::rooted("/");
    setup.envp = envp;
    vlib::SigchldWaitable waitable;
    pid_t pid = 0;
    int err = vlib::Spawn(&pid, prog.c_str(), args.data(), setup);
    for (int *fd : {&fds.in, &fds.pass, &fds.outW}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    if (io.out)
        io.out->clear();
    if (err != 0) {
        VLIB_ERR(vlib::SpawnNoChild(err) ? VLIB_ERR_FORK : VLIB_ERR_CHILD);
        return -1;
    }
    int status = vlib::WaitLimited(pid, argv[0], fds.outR, io.out, io.timeoutSec,
                                   vlib::kCaptureMaxOutput);
    if (status < 0)
        VLIB_ERR(errno == ETIMEDOUT ? VLIB_ERR_TIMEOUT : VLIB_ERR_CHILD);
    return status;
}

}  // namespace velm::enc
