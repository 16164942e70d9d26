/*
 * Runs an installed program in a child process and turns what it prints into values a test can
 * compare. RunReader collects the output and the exit status; Testparm builds on it and sorts the
 * printed lines into sections, which SambaConf::Find looks up. SambaListItems then splits one such
 * value into its items.
 */
#include "real_readers.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace velmtest {

int RunReader(const std::vector<std::string> &argv, std::string &out)
{
    out.clear();
    int fds[2];
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // The copies on 1 and 2 do not inherit O_CLOEXEC and survive execv, while the pipe's own
        // descriptors close there.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held this end open, the read loop below would never meet the end of the
    // output.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // The pipe is emptied before waitpid: a child that fills it blocks in its write and would
    // never exit.
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

const std::string *SambaConf::Find(const std::string &section, const std::string &name) const
{
    auto s = sections.find(section);
    if (s == sections.end())
        return nullptr;
    // The pointer leads into the map, so it is good only as long as this SambaConf and the entry
    // live.
    auto p = s->second.find(name);
    return p == s->second.end() ? nullptr : &p->second;
}

SambaConf Testparm(const std::string &path, bool defaults)
{
    SambaConf conf;
    std::vector<std::string> argv = {kTestparmTool, "-s", "--suppress-prompt"};
    if (defaults)
        argv.push_back("-v");
    argv.push_back(path);
    // RunReader joins standard error to the output, so the message is found on whichever stream it
    // comes.
    conf.loaded = RunReader(argv, conf.output) == 0 &&
                  conf.output.find("Loaded services file OK.") != std::string::npos;
    if (!conf.loaded)
        return conf;
    std::istringstream in(conf.output);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Naming the section creates it, so one without parameters is still found in the map.
            conf.sections[section];
            continue;
        }
        size_t eq = line.find(" = ");
        if (section.empty() || line.empty() || line[0] != '\t')
            continue;
        // The first " = " splits the line: in "\tpath = /x" it stands at 5, which gives the name
        // "path" and the value "/x". A later " = " stays in the value.
        if (eq == std::string::npos)
            conf.sections[section][line.substr(1)] = "";
        else
            conf.sections[section][line.substr(1, eq - 1)] = line.substr(eq + 3);
    }
    return conf;
}

std::vector<std::string> SambaListItems(const std::string &printed)
{
    std::vector<std::string> items;
    std::string item;
    // any tells an empty quoted item from a run of blanks: a "b c" "" gives three items, the last
    // one empty.
    bool quoted = false, any = false;
    for (char c : printed) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                items.push_back(item);
            item.clear();
            any = false;
        } else {
            item += c;
            any = true;
        }
    }
    if (any)
        items.push_back(item);
    return items;
}

}  // namespace velmtest
