// The file server's configuration (smb.conf) read and changed as the file server reads it:
// a line ending in a backslash (blanks after it allowed) goes on in the next line, a run of
// white space (a carriage return is white space) counts as its first character, a
// parameter name (and the global section's) is the same whatever its letter case and white
// space ("Work Group" is "workgroup"; an underscore is a character of its own), and a
// share's name whatever its letter case ("[ share ]" is no "[share]"). Lines before the
// first section and every further section of the name belong to the section: a later
// value of a key replaces an earlier one. Internal C++ interface of the library.
#ifndef VLIB_SMBCONF_HPP
#define VLIB_SMBCONF_HPP

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace vlib {

/* A parameter name as the file server compares it: white space dropped, ASCII letters in
 * lower case. */
std::string SmbNameFold(std::string_view name);

/* One line as the file server reads it: a comment, a blank line, a section header, a
 * parameter, a line without '=' (which it skips), or a line that makes it refuse the whole
 * file (a header without ']', a parameter without a name). */
struct SmbLine {
    enum class Kind { Blank, Comment, Section, Param, Skipped, Broken };
    Kind kind;
    size_t begin, end; /* its bytes in the text, continued lines and line end included */
    std::string name;  /* a section's name or a parameter's name, as the server reads it */
    std::string value; /* a parameter's value, as the server reads it */
    bool open = false; /* it ends with the text, no line end closing it: whatever follows it
                        * would join it (after a continued line end or a last backslash) */
};
std::vector<SmbLine> SmbConfLines(std::string_view text);

/* True when a header of that name opens a section the server takes for szSection: any
 * spelling of "global" or "globals" for the global one, another name compared blank for
 * blank and without regard to letter case (two letters that are each other's upper and
 * lower case, "É" and "é"; not "ı" and "I"). */
bool SmbSectionIs(std::string_view name, const char *szSection);

/* One parameter of a section: its name as the file spells it where it stands first, and
 * the value the server takes (the last one given). */
struct SmbSetting {
    std::string key;
    std::string value;
};
/* The parameters of a section in the order they first stand. 1 a header of the section
 * stands in the file; 0 none does (0x2000); -1 the file cannot be read (0x0900, 0x0A00) or
 * is one the server refuses (0x4000). */
int SmbSectionRead(const char *szFile, const char *szSection, std::vector<SmbSetting> &settings);
int SmbSectionReadText(std::string_view text, const char *szSection, std::vector<SmbSetting> &settings);
/* The setting of that key (any spelling), or null. */
const SmbSetting *SmbSettingFind(const std::vector<SmbSetting> &settings, std::string_view key);

/* One change of a section: the key set to a value, or removed. */
struct SmbChange {
    std::string key;
    std::string value;
    bool remove = false;
};
/* A name or a value the server reads back as it is written on a "\tkey=value" line: no
 * control character, no white space at either end or in a run, not ending in a backslash;
 * a name also neither empty nor holding '=' nor beginning with '[', '#' or ';'. */
bool SmbNameWritable(std::string_view name);
bool SmbValueWritable(std::string_view value);
/* The text with each change made in the section: the first line of the key (any spelling,
 * in any part of the section) becomes "\t<key>=<value>\n", every further line of it goes,
 * a key not there yet is added after the section's last parameter of its first header;
 * a removed key loses all its lines. Every other byte stays. 1 done; 0 no header of the
 * section (0x2000; out unset); -1 a change the server would read otherwise (0x0D00) or a
 * text it refuses (0x4000). */
int SmbSectionEditText(std::string_view text, const char *szSection,
                       const std::vector<SmbChange> &changes, std::string &out);
/* The same on a file, rewritten through a temporary file (owner and mode kept) only when
 * its text changes. 1 / 0 (0x2000, file untouched) / -1 (file untouched). */
int SmbSectionEdit(const char *szFile, const char *szSection, const std::vector<SmbChange> &changes);

}  // namespace vlib

#endif
