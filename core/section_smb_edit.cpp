// Changes parameters of one section of smb.conf and leaves every other byte: a setting is
// all the lines the file server reads as it (continued lines, every spelling of its name,
// every part of the section), so a change replaces all of it once.
#include "kvfile_internal.hpp"
#include "section_smb_int.hpp"
#include "vlib/smbconf.hpp"

namespace {

using vlib::SmbLine;

/* Where a key not in the section yet goes: after the last parameter of the first header's
 * body (or the header itself), or, for a global section without a header, after the last
 * parameter before the first header. -1 when the section has no place. */
long Anchor(const std::vector<SmbLine> &lines, const char *szSection)
{
    long anchor = -1;
    bool global = vlib::SmbSectionIs("global", szSection), head = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const SmbLine &l = lines[i];
        if (l.kind == SmbLine::Kind::Section) {
            if (head)
                break;
            head = vlib::SmbSectionIs(l.name, szSection);
            global = false;
            if (head)
                anchor = (long)i;
        } else if (l.kind == SmbLine::Kind::Param && (head || global)) {
            anchor = (long)i;
        }
    }
    if (!head && anchor >= 0) {
        /* Without a header only a global section's leading parameters count. */
        return vlib::SmbSectionIs("global", szSection) ? anchor : -1;
    }
    return anchor;
}

int ApplyOne(std::string_view text, const char *szSection, const vlib::SmbChange &change,
             std::string &out)
{
    const std::vector<SmbLine> lines = vlib::SmbConfLines(text);
    for (const SmbLine &l : lines)
        if (l.kind == SmbLine::Kind::Broken) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
    const long anchor = Anchor(lines, szSection);
    if (anchor < 0) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return 0;
    }
    const std::string key = vlib::SmbNameFold(change.key);
    const std::string line = "\t" + change.key + "=" + change.value + "\n";
    std::string result;
    result.reserve(text.size() + line.size() + 2);
    bool in = vlib::SmbSectionIs("global", szSection), written = change.remove;
    for (size_t i = 0; i < lines.size(); i++) {
        const SmbLine &l = lines[i];
        const std::string_view raw = text.substr(l.begin, l.end - l.begin);
        if (l.kind == SmbLine::Kind::Section)
            in = vlib::SmbSectionIs(l.name, szSection);
        if (in && l.kind == SmbLine::Kind::Param && vlib::SmbNameFold(l.name) == key) {
            if (!written)
                result += line;
            written = true;
            continue;
        }
        result += raw;
    }
    if (!written) {
        /* A new key: the text as it was, with the line placed after the anchor, or before
         * it when the anchor is open at the end of the text and would take it in. */
        const SmbLine &at = lines[(size_t)anchor];
        const bool before = at.open;
        if (before && at.kind == SmbLine::Kind::Section) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        result.clear();
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string_view raw = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
            if ((long)i == anchor && before)
                result += line;
            result += raw;
            if ((long)i != anchor || before)
                continue;
            if (raw.empty() || raw.back() != '\n')
                result += "\n";
            result += line;
        }
    }
    out = std::move(result);
    return 1;
}

}  // namespace

int vlib::SmbSectionEditText(std::string_view text, const char *szSection,
                             const std::vector<SmbChange> &changes, std::string &out)
{
    if (!szSection) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const SmbChange &c : changes)
        if (!SmbNameWritable(c.key) || (!c.remove && !SmbValueWritable(c.value))) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
    return NoThrow([&] {
        std::string current(text), next;
        for (const SmbChange &c : changes) {
            int ret = ApplyOne(current, szSection, c, next);
            if (ret <= 0)
                return ret;
            current.swap(next);
        }
        if (changes.empty()) {
            std::vector<SmbSetting> unused;
            int ret = SmbSectionReadText(current, szSection, unused);
            if (ret <= 0)
                return ret;
        }
        out = std::move(current);
        return 1;
    });
}

int vlib::SmbSectionEdit(const char *szFile, const char *szSection,
                         const std::vector<SmbChange> &changes)
{
    if (!szFile || !szSection) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return NoThrow([&] {
        std::string text, edited;
        struct stat st;
        if (SmbConfText(szFile, text, st) != 0)
            return -1;
        int ret = SmbSectionEditText(text, szSection, changes, edited);
        if (ret <= 0 || edited == text)
            return ret;
        TempRewrite tmp(szFile);
        if (tmp.Open(&st) != 0)
            return -1;
        if (!WriteAll(tmp.Out(), edited)) {
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
        return tmp.Commit() == 0 ? 1 : -1;
    });
}
