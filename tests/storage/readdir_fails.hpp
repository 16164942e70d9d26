// A folder listing that fails part way, as a read error of the folder does: while set, every
// readdir() of the storage tests ends with EIO, or that of the folder whose host path
// gReaddirFailsIn names.
#ifndef VELM_TEST_STORAGE_READDIR_FAILS_HPP
#define VELM_TEST_STORAGE_READDIR_FAILS_HPP

#include <string>

extern bool gReaddirFails;
extern std::string gReaddirFailsIn;

#endif
