// The Samba password file loses the entries of system accounts (numbers below 1024).
// The kept lines go into a new file beside it, mode 0600, that replaces it; a read or
// write failure leaves the password file as it was.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "step_lock.hpp"
#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/rewrite.hpp"

namespace {

const char kSmbPasswd[] = "/usr/velm/etc/private/smbpasswd";
const unsigned kFirstUserId = 1024;

/* An entry "name:number:..." whose number is below the first user's. Blank lines and
 * comments are kept, as is every line whose second field is not a plain number. */
bool IsSystemAccount(std::string_view line)
{
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#' || line[first] == '\r' ||
        line[first] == '\n')
        return false;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    size_t begin = colon + 1, end = begin;
    unsigned value = 0;
    for (; end < line.size() && line[end] >= '0' && line[end] <= '9'; end++) {
        if (value < kFirstUserId)
            value = value * 10 + (unsigned)(line[end] - '0');
    }
    return end > begin && end < line.size() && line[end] == ':' && value < kFirstUserId;
}

int FilterPasswords()
{
    std::string path = vlib::rooted(kSmbPasswd);
    steps::files::FdHolder in{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        STEP_ERR("Failed to open %s, %m", kSmbPasswd);
        return -1;
    }
    // Owner kept, mode 0600 whatever the old one: the file holds password hashes.
    struct stat kept = st;
    kept.st_mode = S_IRUSR | S_IWUSR;
    vlib::TempRewrite out(path.c_str());
    if (out.Open(&kept) != 0) {
        STEP_ERR("mkstemp tmpfile failed, %m");
        return -1;
    }
    bool writeFailed = false;
    vlib::LineScanner scan(in.fd, st.st_size);
    std::string_view line;
    while (scan.Next(line)) {
        if (IsSystemAccount(line) || vlib::WriteAll(out.Out(), line))
            continue;
        // The account name only: the rest of the line holds its password hashes.
        std::string_view name = line.substr(0, line.find(':'));
        STEP_ERR("fputs failed (%m) %.*s", (int)name.size(), name.data());
        writeFailed = true;
    }
    if (scan.Failed()) {
        STEP_ERR("read smbpasswd failed (%m) %d", errno);
        return -1;
    }
    if (writeFailed || out.Commit() != 0) {
        STEP_ERR("write [%s] failed (%m) %d", kSmbPasswd, errno);
        return -1;
    }
    return 0;
}

}  // namespace

int UpdateSmbPasswd(void)
{
    // The account files' lock, which the readers of the password file take.
    steps::WritersLock lock(steps::kLockPw);
    if (!lock.Held())
        return -1;
    return steps::files::Guarded(FilterPasswords);
}
