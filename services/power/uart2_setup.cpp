/*
 * Sets a serial port to 9600 baud, 8 data bits, no parity, one stop bit, without echo, line
 * editing or hardware flow control.
 */
#include <string.h>
#include <termios.h>

#include "velm/power.h"

int Uart2Setup(int fd)
{
    if (fd < 0)
        return -1;
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0)
        memset(&tio, 0, sizeof(tio));
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8;
    tio.c_lflag = 0;
    tcsetattr(fd, TCSANOW, &tio);
    return 0;
}
