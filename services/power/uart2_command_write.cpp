// Event codes to the power controller: over the second serial port, or through the
// board device on models without one.
#include <errno.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/uart.h"
#include "power_int.hpp"
#include "vlib/log.h"

namespace {

// One event code with the bytes sent for it and a wait in milliseconds before sending. The bytes
// end at their first NUL, so a row cannot hold a zero byte.
struct CodeBytes {
    int code;
    const char *bytes;
    unsigned long pauseMs;
};

const CodeBytes kCodes[] = {
    {0x4002, "\x34", 0}, {0x4003, "\x35", 0}, {0x5100, "\x42", 0}, {0x5101, "\x40", 0},
    {0x5102, "\x41", 0}, {0x5200, "\x38", 0}, {0x5201, "\x3A", 0}, {0x5202, "\x3B", 0},
    {0x5203, "\x37", 0}, {0x5204, "\x39", 0}, {0x5205, "LA1", 0},  {0x5206, "LA2", 0},
    {0x5207, "LA3", 0},  {0x5301, "\x33", 1200}, {0x5302, "\x32", 600}, {0x5400, "\x31", 0},
    {0x5500, "\x71", 0}, {0x5600, "\x70", 0}, {0x5700, "\x73", 0}, {0x5701, "\x72", 0},
    {0x5800, "\x75", 0}, {0x5801, "\x74", 0},
};

/* The bytes written for a code, and the pause taken before the port is opened. */
std::string BytesOf(int code, unsigned long &pauseMs)
{
    pauseMs = 0;
    for (const CodeBytes &c : kCodes) {
        if (c.code == code) {
            pauseMs = c.pauseMs;
            return c.bytes;
        }
    }
    // Codes missing from the table are matched by their high byte: 0x0812 gives 0x0800 and so the
    // byte 0x38.
    int high = code & 0xFF00;
    if (high == 0x0800 || high == 0x1000)
        return "\x38";
    if (high == 0x0900 || high == 0x1100)
        return "\x3B";
    // The count form makes a string of one zero byte; a plain literal would come out empty.
    return std::string(1, '\0');
}

int ToBoard(int code, int length, const char *szText)
{
    VELM_BIOS_EVENT_MSG msg;
    memset(&msg, 0, sizeof(msg));
    msg.code = code;
    msg.length = length;
    // At most 127 bytes are copied, while msg.length keeps the full length.
    if (szText)
        memcpy(msg.szText, szText, (size_t)(length < 127 ? length : 127));
    velm::BiosDevice bios;
    if (!bios.IsOpen())
        return -1;
    return PlatBiosRequest(bios.Fd(), PLAT_BIOS_EVENT_SEND, &msg);
}

// Sends the code's bytes alone; text and length reach only ToBoard.
int ToUart(int code)
{
    unsigned long pauseMs;
    std::string bytes = BytesOf(code, pauseMs);
    if (pauseMs)
        PLATPauseMs(pauseMs);
    int fd = PlatUart2Open();
    if (fd < 0) {
        VLIBCLog(LOG_ERR, "open uart2 error, error=(%d)%s", errno, strerror(errno));
        return -1;
    }
    // A short write counts as a failure, and each path from here closes the port.
    int rc = 0;
    if (Uart2Setup(fd) < 0) {
        rc = -1;
    } else if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) {
        VLIBCLog(LOG_ERR, "write to uart2 error, error=(%d)%s", errno, strerror(errno));
        rc = -1;
    }
    close(fd);
    return rc;
}

}  // namespace

int VELMUart2CommandWrite(int code, int length, const char *szText)
{
    if (length != 0 && !szText)
        return -1;
    // A negative length with a text sends nothing and counts as success; let through, it would
    // become a huge size in ToBoard's memcpy.
    if (length < 0)
        return 0;
    try {
        return VELMIsSupportUart2() ? ToUart(code) : ToBoard(code, length, szText);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
