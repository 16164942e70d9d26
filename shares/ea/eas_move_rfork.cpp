/*
 * Moves a run of bytes inside a stream's file, picking the copy direction so that overlapping
 * ranges survive.
 */
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEASMoveRFork(VELMEASTREAM *pStream, uint32_t newPos, uint32_t oldPos, uint32_t length)
{
    if (!pStream || pStream->fd < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (length == 0 || newPos == oldPos)
        return 0;
    bool up = oldPos < newPos;
    // The file is set to end exactly where the moved run will: 100 bytes going to 80 make it 180
    // long. The run therefore has to be the last thing in the file.
    if (up && ftruncate(pStream->fd, (off_t)newPos + (off_t)length) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (EASMoveRFork(pStream->fd, length, newPos, oldPos, up) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}
