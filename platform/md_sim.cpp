// Settings and reading counts of the simulated md arrays.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "md_sim.hpp"
#include "vlib/root.h"

namespace platmd {

namespace {

// Host path of one of an array's files: number 0 with suffix ".reads" gives "/simmd/md0.reads"
// under the root, and an empty suffix names the settings file.
std::string ArrayFile(int number, const char *suffix)
{
    return vlib::rooted(std::string(kDir) + "/md" + std::to_string(number) + suffix);
}

// Replaces text with the file's content. False means the file could not be opened, and text is
// then left as it was.
bool ReadWhole(const std::string &path, std::string &text)
{
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp)
        return false;
    char buf[4096];
    size_t n;
    text.clear();
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        text.append(buf, n);
    fclose(fp);
    return true;
}

std::string_view Trim(std::string_view s)
{
    // strchr also matches its string's terminator, so NUL bytes at either end are trimmed as well.
    while (!s.empty() && strchr(" \t\r\n", s.front()))
        s.remove_prefix(1);
    while (!s.empty() && strchr(" \t\r\n", s.back()))
        s.remove_suffix(1);
    return s;
}

// "/dev/md" followed by decimal digits only.
bool ParseArrayPath(std::string_view path, int &number)
{
    constexpr std::string_view prefix = "/dev/md";
    // At most nine digits are taken, so n reaches 999999999 at the highest and cannot overflow an
    // int.
    if (path.substr(0, prefix.size()) != prefix || path.size() == prefix.size() ||
        path.size() > prefix.size() + 9)
        return false;
    int n = 0;
    for (char c : path.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    number = n;
    return true;
}

}  // namespace

Kind KindOf(int fd, int &number)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return Kind::Bad;
    if (S_ISBLK(st.st_mode))
        return Kind::Real;
    if (!S_ISREG(st.st_mode))
        return Kind::Other;
    char link[64], target[PATH_MAX];
    // A descriptor does not carry its name, so the path is read back from the link in
    // /proc/self/fd.
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    // readlink writes no terminator; one byte is kept free for it.
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    if (n <= 0)
        return Kind::Other;
    target[n] = '\0';
    std::string root = VLIBCRootGet();
    std::string_view host(target);
    // The root must end at a slash: with root "/r", "/r/dev/md0" goes on as "/dev/md0", while
    // "/r2/dev/md0" is Other.
    if (!root.empty() && (host.substr(0, root.size()) != root || host.size() == root.size() ||
                          host[root.size()] != '/'))
        return Kind::Other;
    return ParseArrayPath(host.substr(root.size()), number) ? Kind::Simulated : Kind::Other;
}

int64_t Settings::Int(const std::string &key, int64_t fallback) const
{
    auto it = values.find(key);
    if (it == values.end())
        return fallback;
    // Base 0 takes the base from the text: "0x10" is 16 and "010" is 8. The fallback is for an
    // absent key; a value that is not a number gives 0.
    return strtoll(it->second.c_str(), nullptr, 0);
}

uint64_t Settings::Unsigned(const std::string &key, uint64_t fallback) const
{
    auto it = values.find(key);
    if (it == values.end())
        return fallback;
    return strtoull(it->second.c_str(), nullptr, 0);
}

Settings Load(int number, long reading)
{
    Settings s;
    std::string text;
    if (!ReadWhole(ArrayFile(number, ""), text))
        return s;
    s.exists = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        // The first '=' splits the line, so a value may itself contain '='.
        size_t eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos)
            continue;
        std::string_view key = Trim(line.substr(0, eq));
        long from = 0;
        size_t at = key.find('@');
        if (at != std::string_view::npos) {
            from = strtol(std::string(key.substr(at + 1)).c_str(), nullptr, 10);
            key = key.substr(0, at);
        }
        // With "a=1" then "a@3=2", readings 0 to 2 give 1 and later ones give 2. File order
        // decides, not the size of K, so a plain "a=1" placed last would win at every reading.
        if (from <= reading)
            s.values[std::string(key)] = std::string(Trim(line.substr(eq + 1)));
    }
    return s;
}

long Readings(int number)
{
    std::string text;
    if (!ReadWhole(ArrayFile(number, ".reads"), text))
        return 0;
    return strtol(text.c_str(), nullptr, 10);
}

long NextReading(int number)
{
    // A missing count file reads as 0, so the first call returns 1 and creates the file.
    long n = Readings(number) + 1;
    std::string text = std::to_string(n) + "\n";
    int fd = open(ArrayFile(number, ".reads").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t w = write(fd, text.data(), text.size());
        (void)w;
        close(fd);
    }
    return n;
}

}  // namespace platmd
