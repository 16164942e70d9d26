// smb.conf as the file server reads it: the logical lines, a section's settings and an edit
// of them. Input: the file, then a section name, a key and a value, split at the part
// separator.
// Invariants: the lines cover the text, each starting where the one before ends; an edit
// that succeeds reads back the key as set (or absent when removed), every other setting of
// the section and every other section as before; an edit of a text the reader refuses
// fails too.
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vlib/smbconf.hpp"

namespace {

using Settings = std::map<std::string, std::string>;

/* The settings of a section by folded key; false when the reader refuses the text. */
bool Read(const std::string &text, const char *szSection, Settings &out, int &rc)
{
    std::vector<vlib::SmbSetting> settings;
    rc = vlib::SmbSectionReadText(text, szSection, settings);
    out.clear();
    for (const vlib::SmbSetting &s : settings)
        out[vlib::SmbNameFold(s.key)] = s.value;
    return rc >= 0;
}

void CheckLines(const std::string &text)
{
    size_t at = 0;
    for (const vlib::SmbLine &line : vlib::SmbConfLines(text)) {
        FUZZ_CHECK(line.begin == at && line.end > line.begin, text);
        at = line.end;
    }
    FUZZ_CHECK(at == text.size(), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Box();
    std::vector<std::string> part = velmfuzz::Split(data, size, 4);
    const std::string &text = part[0];
    const std::string section = part[1].empty() ? "global" : part[1].c_str();
    const std::string key = part[2].c_str(), value = part[3].c_str();
    CheckLines(text);

    Settings before, after;
    int rc = 0;
    const bool readable = Read(text, section.c_str(), before, rc);
    std::vector<std::string> others;
    for (const vlib::SmbLine &line : vlib::SmbConfLines(text))
        if (line.kind == vlib::SmbLine::Kind::Section && !vlib::SmbSectionIs(line.name, section.c_str()))
            others.push_back(line.name);

    for (bool remove : {false, true}) {
        std::string edited;
        int ret = vlib::SmbSectionEditText(text, section.c_str(), {{key, value, remove}}, edited);
        if (ret != 1)
            continue;
        FUZZ_CHECK(readable, text);
        CheckLines(edited);
        Settings expected = before;
        if (remove)
            expected.erase(vlib::SmbNameFold(key));
        else
            expected[vlib::SmbNameFold(key)] = value;
        /* A global section of no header is gone once its last setting is. */
        FUZZ_CHECK(Read(edited, section.c_str(), after, rc) && (rc == 1 || expected.empty()), edited);
        FUZZ_CHECK(after == expected, edited);
        for (const std::string &name : others) {
            Settings was, now;
            int a = 0, b = 0;
            Read(text, name.c_str(), was, a);
            Read(edited, name.c_str(), now, b);
            FUZZ_CHECK(was == now, name + "\n" + edited);
        }
    }
    return 0;
}
