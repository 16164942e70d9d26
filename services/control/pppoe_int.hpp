// Pieces shared by the PPPoE settings writer and reader.
#ifndef VELM_SERVICES_CONTROL_PPPOE_INT_HPP
#define VELM_SERVICES_CONTROL_PPPOE_INT_HPP

#include <string>
#include <string_view>
#include <vector>

#include "vlib/filelock.h"

namespace velm {

/* pppoe.conf and the secrets file change as one under lock_nw; the journal of that change. */
constexpr const char *kPppoeJournal = "/etc/ppp/.pppoe.journal";
constexpr unsigned int kPppoeLock = 0x400 | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr unsigned int kPppoeReadLock = 0x400 | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB;
constexpr int kPppoeLockTimeout = 10;

/* A word of the secrets file and whether a line starts with it. */
struct PppWord {
    std::string text;
    bool lineStart;
};

/* The words of a secrets file as the PPP daemon reads them: blanks part words, '#' outside
 * quotes starts a comment, a word in double or single quotes runs to its closing quote, a
 * backslash escapes the next character (\n, \t, \s ... and octal or hex codes; a line end
 * after it joins the lines), a word is cut to 1023 bytes. */
std::vector<PppWord> PppSecretsWords(std::string_view text);

}  // namespace velm

#endif
