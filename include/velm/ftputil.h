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

/* Actions of VELMFTPUtilSFTPService. */
#define VELM_SFTP_RELOAD 0
#define VELM_SFTP_START 1
#define VELM_SFTP_STOP 2
#define VELM_SFTP_RESTART 3

/* 0 / -1. */
int VELMFTPUtilSFTPService(int action);
/* 1 when SFTP is on and its daemon is alive, else 0; -1 (0x0A00) when the process listing
 * cannot be read whole. */
int VELMFTPUtilSFTPIsRunning(void);

#ifdef __cplusplus
}
#endif

#endif
