/*
 * Ends a session begun by VELMVSpaceLayerOpen, archiving the status file if it was open for
 * writing.
 */
#include <fcntl.h>

#include "velm/vspace.h"

void VELMVSpaceLayerClose(FILE *fp, FILE **ppLock)
{
    if (fp) {
        int flags = fcntl(fileno(fp), F_GETFL);
        // The mode is read before this, and the archive made after it, when buffered text is
        // flushed and the lock still holds.
        fclose(fp);
        int access = flags < 0 ? O_RDONLY : (flags & O_ACCMODE);
        if (access == O_WRONLY || access == O_RDWR)
            VELMVSpaceLayerArchive();
    }
    VELMVSpaceLayerUnlock(ppLock);
}
