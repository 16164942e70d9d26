/* The second serial port, to the board's power controller. On the appliance it is the
 * character device; elsewhere it is whatever stands at the rooted path, such as a link
 * to the pseudo-terminal a test reads. */
#ifndef PLATFORM_UART_H
#define PLATFORM_UART_H

#ifdef __cplusplus
extern "C" {
#endif

#define PLAT_UART2_DEVICE "/dev/ttyS1"

/* Opens the port for reading and writing without making it the controlling terminal;
 * the descriptor, or -1 with errno. */
int PlatUart2Open(void);

#ifdef __cplusplus
}
#endif

#endif
