// The fake /sbin/sfdisk: a partition table per disk kept in the sandbox, listed, grown
// and emptied the way the appliance's sfdisk does it.
#ifndef VELM_TEST_SFDISK_FAKE_HPP
#define VELM_TEST_SFDISK_FAKE_HPP

#include <string>

#include "sandbox.hpp"

namespace velmtest {

/* Places the fake at /sbin/sfdisk. Each disk's table is the file /.fake/sfdisk/<disk name>,
 * one line per partition ("/dev/sdb3 start end sectors type x", sectors, type in hex);
 * each call's arguments are appended as one line to /.fake/sfdisk.calls, and a non-zero
 * number in /.fake/sfdisk.status is the exit status of every call.
 *   -l -uS [-N<n>] DISK   the table's lines (with -N that partition's); exit 1 when missing
 *   -N<n> [-j<gap> | -o<start>] -z<sectors | -1> -t<type> [-E] DISK
 *                         adds partition n: at start, or gap sectors after the end of
 *                         partition n-1 (after the disk's start for n = 1), of that size or
 *                         up to the disk's end (its file size); exit 1 when it does not fit
 *   -M1 DISK              writes the MS-DOS signature 0x55 0xAA at bytes 510 and 511
 *   --fast-delete F:L|-1 DISK   drops partitions F to L (all for -1) */
void InstallSfdiskFake(const Sandbox &sb);

/* Lines of /.fake/sfdisk.calls. */
std::vector<std::string> SfdiskCalls(const Sandbox &sb);

}  // namespace velmtest

#endif
