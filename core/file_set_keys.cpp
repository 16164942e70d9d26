// Sets and removes many keys of a key-value file in one rewrite; keys that the file
// lacks are appended in the map's bucket order. Handled keys leave their maps, so a
// later line of the same key is copied unchanged.
#include <errno.h>
#include <string.h>

#include <string>

#include "kvfile_internal.hpp"
#include "linefile_internal.hpp"
#include "vlib/error.h"
#include "vlib/kvkeys.h"
#include "vlib/log.h"
#include "vlib/strtrim.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

// The maps are the caller's own and shrink as keys are handled, so a call that fails midway may
// already have taken keys out of them. remove may be null. count adds up lines dropped, lines
// rewritten and keys appended.
struct KeyMaps {
    PVLIB_SZHASH set;
    PVLIB_SZHASH remove;
    const char *format;
    int count = 0;
};

bool CopyLine(FILE *out, const std::string &line)
{
    if (vlib::WriteAll(out, line))
        return true;
    VLIB_ERR(VLIB_ERR_WRITE);
    return false;
}

// Taking a key out of the set map after its line is written keeps AppendRemaining from writing it
// a second time.
bool TakeOut(PVLIB_SZHASH pHash, const char *szKey)
{
    if (VLIBCSzHashRemoveKey(pHash, szKey))
        return true;
    VLOG_ERR("VLIBCSzHashRemoveKey() szKey=%s", szKey);
    return false;
}

/* The per-line step: the line unchanged, dropped, or rewritten with the new value. */
bool VLIBILineKeyMoveHash2File(const std::string &line, FILE *out, KeyMaps &maps)
{
    // Trimming and splitting change the text in place, so they work on a copy; CopyLine still
    // needs the line byte for byte.
    std::string copy(line);
    VLIBCStrTrimSpace(copy.data(), nullptr);
    char *cursor = copy.data();
    char *key = (copy[0] == '#' || copy[0] == ';') ? nullptr : VLIBCStrTokNext(&cursor, "=");
    if (!key)
        return CopyLine(out, line);
    VLIBCStrTrimSpace(key, nullptr);
    // Removal is tested before setting. With "a=1" in the file and a in both maps, the set one
    // holding 2, the old line is dropped here and a stays in the set map; if no later line of a
    // takes it, AppendRemaining adds "a=2" at the end, and count grows by 2.
    if (maps.remove && VLIBCSzHashGetValue(maps.remove, key)) {
        ++maps.count;
        return TakeOut(maps.remove, key);
    }
    const char *value = VLIBCSzHashGetValue(maps.set, key);
    if (!value)
        return CopyLine(out, line);
    // The key is written as trimmed, so blanks around it in the old line are not kept. The value
    // is written out before TakeOut removes its entry.
    if (fprintf(out, maps.format, key, value) < 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    ++maps.count;
    return TakeOut(maps.set, key);
}

bool AppendRemaining(FILE *out, bool lastHadNewline, KeyMaps &maps)
{
    // The keys are gathered in a list first, because the loop below removes entries from the map
    // it would otherwise be walking.
    vlib::ListHolder keys(1024);
    if (!keys.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    if (VLIBCSzHashEnumKey(maps.set, &keys.p) < 0) {
        VLOG_ERR("VLIBCSzHashEnumKey() failed!");
        return false;
    }
    bool first = true;
    for (int i = 0; i < keys.p->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.p, i);
        if (!key || !*key)
            continue;
        // A last line without a line end would run into the first new one: "a=1" and "b=2" would
        // become "a=1b=2". One line break before the first appended key is enough, as later keys
        // follow text made by the format.
        if (first && !lastHadNewline && fputc('\n', out) == EOF)
            return false;
        first = false;
        if (fprintf(out, maps.format, key, VLIBCSzHashGetValue(maps.set, key)) < 0)
            return false;
        ++maps.count;
        if (!TakeOut(maps.set, key))
            return false;
    }
    return true;
}

/* Every key and value to set as the readers will read it back: a line break or an '=' in a
 * key would plant further lines or keys in the file. */
bool Writable(PVLIB_SZHASH set)
{
    vlib::ListHolder keys(1024);
    if (!keys.p || VLIBCSzHashEnumKey(set, &keys.p) < 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    for (int i = 0; i < keys.p->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.p, i);
        const char *value = key ? VLIBCSzHashGetValue(set, key) : nullptr;
        // Empty keys pass this test because AppendRemaining skips them and never writes them.
        if (key && *key && (!vlib::KeyReadsBack(key) || (value && strpbrk(value, "\r\n")))) {
            VLOG_ERR("key %s cannot be read back or its value holds a line break: nothing written", key);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return false;
        }
    }
    return true;
}

int SetKeys(const char *szFile, KeyMaps &maps)
{
    // The check covers the whole set map before the file is opened, so one bad key stops the call
    // with no line written and no key taken out of the maps.
    if (!Writable(maps.set))
        return -1;
    vlib::FilePtr in;
    struct stat st;
    int opened = vlib::OpenKvFile(szFile, in, st, true);
    if (opened < 0)
        return -1;
    vlib::TempRewrite tmp(szFile);
    if (tmp.Open(opened ? &st : nullptr) < 0)
        return -1;
    // Stays true for a missing or empty file, so that the first appended key is not preceded by a
    // blank line.
    bool lastHadNewline = true;
    if (opened) {
        std::string line;
        while (vlib::ReadLine(in.get(), line)) {
            lastHadNewline = line.back() == '\n';
            if (!VLIBILineKeyMoveHash2File(line, tmp.Out(), maps)) {
                VLOG_ERR("VLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s",
                         line.c_str(), maps.format);
                return -1;
            }
        }
        if (ferror(in.get())) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
    if (!AppendRemaining(tmp.Out(), lastHadNewline, maps)) {
        // AppendRemaining sets the no-memory error itself, and that one is kept; its other
        // failures are reported as write errors.
        if (VLIBCErrGet() != VLIB_ERR_NO_MEMORY)
            VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    // The commit also runs when no key was handled, so a result of 0 means a rewritten file with
    // no changed keys, not an error.
    return tmp.Commit() < 0 ? -1 : maps.count;
}

}  // namespace

int VLIBCFileSetKeys(const char *szFile, PVLIB_SZHASH pSetHash, PVLIB_SZHASH pRemoveHash,
                     const char *szFormat)
{
    if (!szFile || !pSetHash) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    KeyMaps maps{pSetHash, pRemoveHash, szFormat ? szFormat : "%s=%s\n"};
    return vlib::NoThrow([&] { return SetKeys(szFile, maps); });
}
