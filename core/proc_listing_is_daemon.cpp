// Whether a listed process is the system's daemon of a name: matched by the process's own
// name, never by a text somewhere in its line (a user's "less /tmp/ftpd.log", a start-up
// script "S99ftpd.sh", "vsftpd" or "sftpd: ..." are no "ftpd").
#include <string>
#include <string_view>

#include "vlib/proc_listing.hpp"

namespace {

bool Bracketed(std::string_view w, char open, char close)
{
    return w.size() > 2 && w.front() == open && w.back() == close;
}

std::string_view BaseName(std::string_view w)
{
    if (Bracketed(w, '[', ']'))
        return w;
    const size_t slash = w.rfind('/');
    return slash == std::string_view::npos ? w : w.substr(slash + 1);
}

bool IsShell(std::string_view base)
{
    for (std::string_view sh : {"sh", "ash", "bash", "dash", "hush"})
        if (base == sh)
            return true;
    return false;
}

/* The next blank-separated word of the command from pos on ("" at its end). */
std::string_view NextWord(std::string_view command, size_t &pos)
{
    const size_t start = command.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) {
        pos = command.size();
        return {};
    }
    size_t end = command.find_first_of(" \t", start);
    if (end == std::string_view::npos)
        end = command.size();
    pos = end;
    return command.substr(start, end - start);
}

/* The kernel keeps 15 characters of a process's name. */
constexpr size_t kKernelNameMax = 15;

std::string_view OwnName(std::string_view command);

/* The listing shows a process whose name is not its program's as "{name} program ...": the
 * name is the kernel's (the name of the file it was started by, which a user may give a link
 * to a set-user-ID program), the program and its arguments its own. It counts only when
 * the program (for a shell, its script) bears that name too; "" otherwise. */
std::string_view BracedOwnName(std::string_view name, std::string_view rest)
{
    if (rest.find_first_not_of(" \t") == std::string_view::npos)
        return name;
    const std::string_view program = OwnName(rest);
    if (program == name || (name.size() == kKernelNameMax && program.substr(0, kKernelNameMax) == name))
        return program;
    return {};
}

/* The process's own name as its command shows it. */
std::string_view OwnName(std::string_view command)
{
    size_t pos = 0;
    std::string_view first = NextWord(command, pos);
    if (Bracketed(first, '{', '}'))
        return BracedOwnName(first.substr(1, first.size() - 2), command.substr(pos));
    if (first.size() > 1 && first.back() == ':')
        first.remove_suffix(1);
    const std::string_view base = BaseName(first);
    if (!IsShell(base))
        return base;
    /* A shell runs the script named after its options (a script's first line may give the
     * shell one, "#!/bin/sh -e"); with -c it runs a command text, and is itself the process. */
    for (std::string_view word = NextWord(command, pos); !word.empty(); word = NextWord(command, pos)) {
        if (word.front() != '-')
            return BaseName(word);
        if (word.size() > 1 && word[1] != '-' && word.find('c') != std::string_view::npos)
            return base;
    }
    return base;
}

bool IsRoot(const std::string &user)
{
    return user == "root" || user == "0";
}

}  // namespace

bool vlib::ProcListingIsDaemon(const ProcListEntry &entry, const char *szName)
{
    if (!szName || !*szName || !IsRoot(entry.user))
        return false;
    const std::string_view name = BaseName(szName);
    return !name.empty() && OwnName(entry.command) == name;
}
