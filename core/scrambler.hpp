// Tables of the library's position-dependent byte scrambler, shared by the
// keyed cache files (value scrambler) and the text scrambler.
#ifndef VLIB_CORE_SCRAMBLER_HPP
#define VLIB_CORE_SCRAMBLER_HPP

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vlib {

struct ScramblerTables {
    unsigned char key[13];
    unsigned char P[256];
    unsigned char Q[256];
    unsigned char R[256];
    /* Q[R[P[x]]]: the three steps in one for the first 256 bytes, before the wrap
     * counter first advances. */
    unsigned char QRP[256];
};

/* Inputs of the scrambler. The password and the seeds are settings of the
 * factory defaults file; the values below are used when it does not name them. */
constexpr const char *kScramblerPasswordKey = "scrambler_password";
constexpr const char *kBdbScramblerSeedKey = "bdb_scrambler_seed";
constexpr const char *kBufScramblerSeedKey = "buf_scrambler_seed";
constexpr const char *kScramblerPasswordDefault = "Vlm@Cache";
constexpr int32_t kBdbScramblerSeedDefault = 20111;
constexpr int32_t kBufScramblerSeedDefault = 4987;
constexpr const char *kBdbScramblerSalt = "Kc$";
constexpr const char *kBufScramblerSalt = "Vx";
constexpr int32_t kScramblerMultiplier = 1103515245;
constexpr int32_t kScramblerModulus = 65521;

/* The password setting (default when absent or empty). */
std::string ScramblerPassword();
/* A seed setting by key (default when absent or not a number). */
int32_t ScramblerSeed(const char *szKey, int32_t fallback);

/* Builds the tables from password, salt and seed; false when crypt fails. */
bool ScramblerBuild(const char *szPassword, const char *szSalt, int32_t seed,
                    ScramblerTables &t);

/* Scrambles (or unscrambles: the routine is its own inverse) n bytes of in into out. */
void ScramblerApply(const ScramblerTables &t, const unsigned char *in, size_t n,
                    unsigned char *out);

}  // namespace vlib

#endif
