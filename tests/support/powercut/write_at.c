/* Writes bytes at offsets of one file, for the power-cut library's own tests: a program of
 * the tests' own word size. The file is opened for writing (made when missing), then each
 * TEXT is written at its OFFSET in turn, and "sync" syncs the file there.
 *   velm_powercut_write_at FILE OFFSET:TEXT|sync...
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    int fd = open(argv[1], O_WRONLY | O_CREAT, 0644);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "sync") == 0) {
            if (fsync(fd) != 0)
                return 1;
            continue;
        }
        char *text;
        long long at = strtoll(argv[i], &text, 10);
        if (*text != ':')
            return 2;
        size_t n = strlen(++text);
        if (pwrite(fd, text, n, (off_t)at) != (ssize_t)n) {
            perror(argv[i]);
            return 1;
        }
    }
    return close(fd) == 0 ? 0 : 1;
}
