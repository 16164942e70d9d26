/* The FTP server's default passive port range and the control of the SFTP service. */
#ifndef VELM_FTPUTIL_H
#define VELM_FTPUTIL_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FTP_PASV_FIRST_PORT 55536

/* range[0] the first and range[1] the last default passive port (two for every 32 services
 * the model allows). 0 / -1. */
int VELMFTPUtilDefaultPasvPortGet(int range[2]);

#ifdef __cplusplus
}
#endif

#endif
