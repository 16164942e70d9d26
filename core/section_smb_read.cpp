// The parameters of one section of smb.conf as the file server takes them.
#include "kvfile_internal.hpp"
#include "section_smb_int.hpp"
#include "vlib/smbconf.hpp"

// Collects the parameters of one section, the last value winning when a name repeats.
// SmbSectionRead loads the file and passes its text to SmbSectionReadText, which walks the parsed
// lines, tracks whether they lie in the wanted section and finds repeats through SmbSettingFind.
// The result is 1 when the section is found, 0 when it is absent and -1 on failure.
int vlib::SmbSectionReadText(std::string_view text, const char *szSection,
                             std::vector<SmbSetting> &settings)
{
    settings.clear();
    /* Parameters before the first header are global ones. */
    bool in = SmbSectionIs("global", szSection), found = false;
    for (const SmbLine &line : SmbConfLines(text)) {
        switch (line.kind) {
        // A broken line in another section fails the read too; settings collected before it stay
        // in the vector.
        case SmbLine::Kind::Broken:
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        case SmbLine::Kind::Section:
            in = SmbSectionIs(line.name, szSection);
            // A header is enough, so an empty section gives 1 with no settings.
            found = found || in;
            break;
        case SmbLine::Kind::Param:
            if (!in)
                break;
            found = true;
            // A repeat keeps the first spelling and place: "Read Only=yes" then "readonly=no"
            // leaves "Read Only" with "no".
            if (const SmbSetting *have = SmbSettingFind(settings, line.name))
                settings[(size_t)(have - settings.data())].value = line.value;
            else
                settings.push_back({line.name, line.value});
            break;
        default:
            break;
        }
    }
    if (!found) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return 0;
    }
    return 1;
}

int vlib::SmbSectionRead(const char *szFile, const char *szSection, std::vector<SmbSetting> &settings)
{
    if (!szFile || !szSection) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return NoThrow([&] {
        std::string text;
        struct stat st;
        if (SmbConfText(szFile, text, st) != 0)
            return -1;
        return SmbSectionReadText(text, szSection, settings);
    });
}

// The result points into settings, so it holds only until the vector changes.
const vlib::SmbSetting *vlib::SmbSettingFind(const std::vector<SmbSetting> &settings,
                                             std::string_view key)
{
    const std::string folded = SmbNameFold(key);
    for (const SmbSetting &s : settings)
        if (SmbNameFold(s.key) == folded)
            return &s;
    return nullptr;
}
