/* SMART and identify data of ATA disks, through one of four command interfaces. */
#ifndef VELM_SMART_H
#define VELM_SMART_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Requests, the same numbers for every interface. */
#define SMART_REQ_ENABLE           0  /* enable SMART operations */
#define SMART_REQ_VALUES           1  /* read the attribute values (512 bytes) */
#define SMART_REQ_THRESHOLDS       2  /* read the thresholds (512 bytes) */
#define SMART_REQ_SELFTEST_LOG     3  /* read log 6 (512 bytes) */
#define SMART_REQ_CHECK_POWER_MODE 4  /* 1 byte: the sector-count register afterwards */
#define SMART_REQ_IDLE             5  /* idle with the standby timer of the data byte */
#define SMART_REQ_STANDBY_NOW      6  /* standby immediate */
#define SMART_REQ_IDENTIFY         7  /* identify device (512 bytes) */
#define SMART_REQ_PIDENTIFY        8  /* identify packet device (512 bytes) */
#define SMART_REQ_PROBE            9  /* is the interface usable */

/* A command interface: fd the disk opened read-only and non-blocking, data the request's
 * buffer (512 bytes, one byte for requests 4 and 5, or NULL). 0 / -1. */
typedef int (*SMART_COMMAND_INTERFACE)(int fd, int request, void *data);

/* The attribute block (512 bytes): 16-bit revision at 0, 30 entries of 12 bytes from
 * offset 2 (id, 16-bit flags, current, worst, 6 raw bytes least significant first,
 * reserved), 16-bit words at 364 and 368. */
#define SMART_BLOCK_SIZE       512
#define SMART_ATTR_OFFSET      2
#define SMART_ATTR_SIZE        12
#define SMART_ATTR_COUNT       30
#define SMART_OFFLINE_TIME_OFS 364
#define SMART_CAPABILITY_OFS   368

SMART_COMMAND_INTERFACE SmartCommandInterfaceGet(const char *szDevPath);
int SmartAtaCommandInterface(int fd, int request, void *data);
int SmartSatCommandInterface(int fd, int request, void *data);
int SmartMarvellCommandInterface(int fd, int request, void *data);
int SmartSasCommandInterface(int fd, int request, void *data);

int SmartEnable(const char *szDevPath, int fd);
/* Request 1 into values, its 16-bit fields converted to this host's order. */
int SmartValuesRead(const char *szDevPath, int fd, void *values);
/* Values (enabling SMART when the first read fails) and, when given, thresholds whose
 * byte sum is 0 modulo 256. 0 / -1. */
int SmartDataRead(const char *szDevPath, void *values, void *thresholds);
/* Firmware revision (up to 8 characters, cbFirmware at least 9) and serial number (up to
 * 20, cbSerial at least 21) from the identify data, trimmed. 0 / -1. */
int SmartFirmAndSerialRead(const char *szDevPath, char *szFirmware, int cbFirmware, char *szSerial,
                           int cbSerial);

/* Degrees from attribute 194 (190 for the airflow temperature); -1 when absent. */
int SmartTemperatureAttrGet(const void *values);
int SmartAirflowTemperatureAttrGet(const void *values);
/* The raw value of one 12-byte attribute entry as a number and as text (szText at least
 * 21 bytes). */
int64_t SmartAttribRawValueParse(char *szText, const void *entry);
/* The same with the byte order that szFormat names ("raw64", "hex64", "msec24hour32"). */
int64_t SmartAttribRawValueFormat(char *szText, const void *entry, const char *szFormat);
/* The byte sum of 512 bytes modulo 256 (0: valid). */
int SmartChecksum(const void *block);
/* A text field of the identify data: byte pairs swapped, trimmed, into szOut (at least
 * min(length, 64) + 1 bytes). */
void SmartIdStringFormat(char *szOut, const void *field, int length);

#ifdef __cplusplus
}
#endif

#endif
