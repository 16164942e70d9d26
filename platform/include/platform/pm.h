/* The expansion units' port multipliers: the control nodes of their SCSI hosts and the
 * keys of the hosts' semaphore sets.
 *
 * On the appliance a control node is the driver's sysfs file: a written command word
 * selects or drives the chip's lines, and a read answers "gpio=<hex>". Under a sandbox
 * root that holds a chip table for the host ("/simebox/hostN.gpio"), the regular file
 * standing in for the node behaves the same way: every write is journaled and leaves in
 * the file the table's answer for the word written (see platform/SIMULATED_FLASH.md). */
#ifndef PLATFORM_PM_H
#define PLATFORM_PM_H

#ifdef __cplusplus
extern "C" {
#endif

/* The appliance's key of host 0's semaphore set; host N uses the base plus N. */
#define PLAT_PM_SEM_KEY_BASE 0x89877281u

/* The SysV key (as key_t takes it) of the semaphore set of host hostNo. */
unsigned int PlatPmSemKey(int hostNo);

/* Tests: a base of their own, so that their sets meet no other program's; 0 restores
 * the appliance's base. */
void PlatPmSemKeyBaseSet(unsigned int uBase);

/* Writes szText to the control node szNode (an existing file, truncated first).
 * 0 when the whole text was written, or -1 with errno. */
int PlatPmNodeWrite(const char *szNode, const char *szText);

#ifdef __cplusplus
}
#endif

#endif
