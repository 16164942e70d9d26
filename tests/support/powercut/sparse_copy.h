/* The copy of a file's bytes into another at the same offsets, the holes of a sparse file
 * left holes: only the data is read, wherever in the file it lies (a file with bytes far
 * beyond 4 GiB copies in the time of its data). Shared by the power-cut library, whose writes
 * must pass its own pwrite64 (write), and the restorer of powercut.cpp.
 */
#ifndef VELM_TEST_SPARSE_COPY_H
#define VELM_TEST_SPARSE_COPY_H

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*SparseCopyWrite)(int fd, const void *buf, size_t n, off64_t at);

/* The bytes of src from at up to end into dst at the same offsets; 0 when all were. */
static inline int SparseCopyRange(int src, int dst, off64_t at, off64_t end, SparseCopyWrite write)
{
    char buf[65536];
    while (at < end) {
        size_t want = end - at < (off64_t)sizeof(buf) ? (size_t)(end - at) : sizeof(buf);
        ssize_t n = pread64(src, buf, want, at);
        if (n <= 0)
            return -1;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(dst, buf + done, (size_t)(n - done), at + done);
            if (w <= 0)
                return -1;
            done += w;
        }
        at += n;
    }
    return 0;
}

/* The bytes of src into dst, which ends at src's size; 0 when all were copied. */
static inline int SparseCopy(int src, int dst, SparseCopyWrite write)
{
    struct stat64 st;
    if (fstat64(src, &st) != 0)
        return -1;
    off64_t at = 0;
    while (at < st.st_size) {
        off64_t data = lseek64(src, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;
        off64_t hole = data < 0 ? -1 : lseek64(src, data, SEEK_HOLE);
        if (data < 0 || hole < 0) {
            /* A file system without the holes' look-up: everything is data. */
            data = at;
            hole = st.st_size;
        }
        if (hole > st.st_size)
            hole = st.st_size;
        if (SparseCopyRange(src, dst, data, hole, write) != 0)
            return -1;
        at = hole;
    }
    return ftruncate64(dst, st.st_size);
}

#endif
