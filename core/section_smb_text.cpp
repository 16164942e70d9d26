// Reads smb.conf whole: the file server's lines run across line ends.
#include <errno.h>
#include <unistd.h>

#include "kvfile_internal.hpp"
#include "section_smb_int.hpp"

// Reads the file through its descriptor in 64 KiB pieces until end of file. An interrupted read is
// tried again; another read error gives -1 and leaves the bytes so far in text.
int vlib::SmbConfText(const char *szFile, std::string &text, struct stat &st)
{
    FilePtr in;
    if (OpenKvFile(szFile, in, st, false) != 1)
        return -1;
    text.clear();
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = read(fileno(in.get()), buf, sizeof(buf));
        if (n > 0) {
            text.append(buf, (size_t)n);
        } else if (n == 0) {
            return 0;
        } else if (errno != EINTR) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
    }
}
