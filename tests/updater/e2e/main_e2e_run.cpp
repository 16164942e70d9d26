#include "main_e2e_run.hpp"

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sandbox.hpp"

namespace velmtest {

namespace {

const char *kTrace = "/.e2e.trace";
const char *kOutput = "/.e2e.out";
const char *kIsolated = "/.e2e.isolated";
const char *kSyslog = "/.e2e.syslog";

std::string Unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && isdigit((unsigned char)s[i + 1])) {
            out += (char)strtol(s.substr(i + 1, 3).c_str(), nullptr, 8);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

unsigned long KeptFlags(const std::string &mountPoint)
{
    struct statvfs sv;
    unsigned long flags = 0;
    if (statvfs(mountPoint.c_str(), &sv) != 0)
        return flags;
    if (sv.f_flag & ST_NOSUID)
        flags |= MS_NOSUID;
    if (sv.f_flag & ST_NODEV)
        flags |= MS_NODEV;
    if (sv.f_flag & ST_NOEXEC)
        flags |= MS_NOEXEC;
    if (sv.f_flag & ST_NOATIME)
        flags |= MS_NOATIME;
    if (sv.f_flag & ST_NODIRATIME)
        flags |= MS_NODIRATIME;
    if (sv.f_flag & ST_RELATIME)
        flags |= MS_RELATIME;
    return flags;
}

// The mount points of this namespace, in the order mountinfo lists them.
std::vector<std::string> MountPoints()
{
    std::vector<std::string> points;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, fsroot, point;
        fields >> id >> parent >> devno >> fsroot >> point;
        points.push_back(Unescape(point));
    }
    return points;
}

bool Writable(const std::string &point)
{
    struct statvfs sv;
    return statvfs(point.c_str(), &sv) == 0 && !(sv.f_flag & ST_RDONLY);
}

// point is root or lies below it (by component).
bool AtOrBelow(const std::string &point, const std::string &root)
{
    return point == root || (point.size() > root.size() && point.compare(0, root.size(), root) == 0 &&
                             point[root.size()] == '/');
}

// In a new mount namespace: every mount of the machine read-only, the sandbox writable with
// every mount inside it that was (a sized tmpfs of a case stays writable, so that it fills up
// as a volume does rather than refusing every write).
bool IsolateMounts(const std::string &root)
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::vector<std::string> writable;
    for (const std::string &point : MountPoints()) {
        if (AtOrBelow(point, root) && Writable(point))
            writable.push_back(point);
    }
    bool rootDone = false;
    for (const std::string &point : MountPoints()) {
        int ret = mount(nullptr, point.c_str(), nullptr,
                        MS_BIND | MS_REMOUNT | MS_RDONLY | KeptFlags(point), nullptr);
        if (point == "/")
            rootDone = ret == 0;
    }
    if (!rootDone ||
        mount(root.c_str(), root.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount(nullptr, root.c_str(), nullptr, MS_BIND | MS_REMOUNT | KeptFlags(root), nullptr) != 0)
        return false;
    for (const std::string &point : MountPoints()) {
        if (point != root && std::find(writable.begin(), writable.end(), point) != writable.end() &&
            mount(nullptr, point.c_str(), nullptr, MS_BIND | MS_REMOUNT | KeptFlags(point),
                  nullptr) != 0)
            return false;
    }
    return true;
}

[[noreturn]] void ExecTraced(const std::string &root, const std::string &program,
                             const std::vector<std::string> &args, bool traced,
                             const std::vector<std::string> &env, const std::string &binary)
{
    for (const std::string &word : env) {
        size_t eq = word.find('=');
        setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
    }
    int out = open((root + kOutput).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
        close(out);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
        dup2(devnull, 0);
        close(devnull);
    }
    setenv("VELM_ROOT", root.c_str(), 1);
    setenv("VELM_LOG_FILE", (root + kSyslog).c_str(), 1);
    // The leak checker cannot run under a tracer.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    if (program.find('/') == std::string::npos) {
        std::string bin = UpdaterBinary();
        std::string path = bin.substr(0, bin.rfind('/')) + ":" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
    }
    // The kernel's filter stops the program only at its writes, not at every system call.
    std::vector<std::string> words{"strace", "-f", "--seccomp-bpf", "-qq", "-y", "-s", "64",
                                   "-e", "trace=write", "-e", "signal=none", "-o", root + kTrace,
                                   program};
    if (!traced)
        words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    if (!traced && !binary.empty())
        execv(binary.c_str(), argv.data());
    else
        execvp(words[0].c_str(), argv.data());
    perror(words[0].c_str());
    _exit(127);
}

// The first process of the namespace: it runs the program as the second one, so that the
// program ends by SIGKILL like any other and a stop may end every process of the run at once
// (the power-cut library kills the whole namespace but its first process, which then ends
// with the program and takes what is left of the run with it).
[[noreturn]] void FirstProcess(const std::string &root, const std::string &program,
                               const std::vector<std::string> &args, bool traced,
                               const std::vector<std::string> &env, const std::string &binary)
{
    // The process numbers of /proc must be those of the new namespace: the updater hands
    // its programs /proc/<its pid>/fd/N.
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    char ns[128];
    ssize_t n = readlink("/proc/self/ns/pid", ns, sizeof(ns) - 1);
    if (n > 0) {
        ns[n] = '\0';
        setenv("VELM_POWERCUT_PIDNS", ns, 1);
    }
    pid_t run = fork();
    if (run == 0)
        ExecTraced(root, program, args, traced, env, binary);
    int status = 0;
    if (run < 0 || waitpid(run, &status, 0) != run)
        _exit(126);
    if (WIFSIGNALED(status))
        _exit(128 + WTERMSIG(status));
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
}

// The records written to the progress file, read from the trace of write calls.
std::vector<std::string> ProgressRecords(const std::string &tracePath)
{
    std::vector<std::string> records;
    std::ifstream trace(tracePath);
    std::string line;
    const std::string marker = "/tmp/update.progress>, \"";
    while (std::getline(trace, line)) {
        size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        std::string text = line.substr(at + marker.size());
        text = text.substr(0, text.find('"'));
        while (!text.empty() && (text.back() == ' ' || text.back() == ':'))
            text.pop_back();
        records.push_back(text);
    }
    return records;
}

}  // namespace

std::string UpdaterBinary()
{
    return std::string(VELM_BINARY_DIR) + "/updater/program/updater";
}

UpdaterRun RunUpdater(const std::string &root, const std::string &program,
                      const std::vector<std::string> &args, bool traced,
                      const std::vector<std::string> &env)
{
    return RunUpdaterAs(root, "", program, args, traced, env);
}

UpdaterRun RunUpdaterAs(const std::string &root, const std::string &binary,
                        const std::string &program, const std::vector<std::string> &args,
                        bool traced, const std::vector<std::string> &env)
{
    UpdaterRun run;
    unlink((root + kIsolated).c_str());
    unlink((root + kSyslog).c_str());
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWPID) == 0) {
            if (IsolateMounts(root) && sethostname("velm-sandbox", strlen("velm-sandbox")) == 0)
                close(open((root + kIsolated).c_str(), O_WRONLY | O_CREAT, 0644));
            pid_t inner = fork();
            if (inner == 0)
                FirstProcess(root, program, args, traced, env, binary);
            int status = 0;
            if (inner < 0 || waitpid(inner, &status, 0) != inner)
                _exit(126);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
        }
        ExecTraced(root, program, args, traced, env, binary);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    struct stat st;
    run.isolated = stat((root + kIsolated).c_str(), &st) == 0;
    std::ifstream out(root + kOutput);
    std::stringstream ss;
    ss << out.rdbuf();
    run.output = ss.str();
    run.syslog = ReadHostFile(root + kSyslog);
    if (traced)
        run.progress = ProgressRecords(root + kTrace);
    return run;
}

}  // namespace velmtest
