/*
 * Opens the UART device under the system root for reading and writing, without letting it become
 * the controlling terminal.
 */
#include <errno.h>
#include <fcntl.h>

#include <new>

#include "platform/uart.h"
#include "vlib/root.h"

int PlatUart2Open(void)
{
    try {
        return open(vlib::rooted(PLAT_UART2_DEVICE).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
