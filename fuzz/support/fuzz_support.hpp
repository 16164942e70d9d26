// What every fuzz target shares: one sandbox root for the whole run, the library's log
// lines dropped, inputs cut into parts, and invariant checks that stop the run.
#ifndef VELM_FUZZ_SUPPORT_HPP
#define VELM_FUZZ_SUPPORT_HPP

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "sandbox.hpp"

namespace velmfuzz {

/* The sandbox root of this run: made and set as the library's root on first use, its
 * log lines dropped, removed when the process ends. */
velmtest::Sandbox &Box();

/* The separator line between the parts of one input: "\n--8<--\n". */
extern const std::string_view kPartSeparator;
/* The input cut at the separator into exactly n parts (missing ones empty, the last
 * one keeping any further separators). */
std::vector<std::string> Split(const uint8_t *data, size_t size, size_t n);

/* The lines of a text, without their line ends. */
std::vector<std::string> Lines(const std::string &text);

/* Writes bytes to an absolute path of the sandboxed system (parents made). */
void Put(const std::string &abs, std::string_view bytes);
/* The host path of an absolute path of the sandboxed system. */
std::string Path(const std::string &abs);

/* Reports a broken invariant with the detail and aborts, so the fuzzer keeps the input. */
[[noreturn]] void Fail(const char *file, int line, const char *cond, const std::string &detail);

}  // namespace velmfuzz

#define FUZZ_CHECK(cond, detail)                                          \
    do {                                                                  \
        if (!(cond))                                                      \
            ::velmfuzz::Fail(__FILE__, __LINE__, #cond, (detail));        \
    } while (0)

#endif
