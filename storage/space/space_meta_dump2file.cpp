#include <fcntl.h>
#include <string.h>

#include <string>
#include <string_view>

#include "velm/space_meta.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/walk.hpp"

/* Text stays on its line: a line break in it becomes a blank. Names and values come
 * partly from disk bytes; one that broke its line would make sections and keys of its own. */
static void AppendOnOneLine(std::string &out, std::string_view text)
{
    for (char c : text)
        out += (c == '\n' || c == '\r') ? ' ' : c;
}

static void AppendValueLine(std::string &out, const char *szKey, std::string_view value)
{
    out += "\t ";
    out += szKey;
    out += "=\"";
    AppendOnOneLine(out, value);
    out += "\"\n";
}

int VELMSpaceMetaDump2File(const SPACE_META *pList)
{
    std::string text;
    for (const SPACE_META *rec = pList; rec; rec = rec->next) {
        text += "[";
        AppendOnOneLine(text, std::string_view(rec->name, strnlen(rec->name, sizeof(rec->name))));
        text += "]\n";
        AppendValueLine(text, "desc", std::string_view(rec->desc, strnlen(rec->desc, sizeof(rec->desc))));
        AppendValueLine(text, "reuse_space_id",
                        std::string_view(rec->reuse_space_id,
                                         strnlen(rec->reuse_space_id, sizeof(rec->reuse_space_id))));
    }
    /* Written only into the folder of this system, reached by descriptor. */
    vlib::UniqueFd dir(vlib::TmpOpen(SPACE_TMP_FOLDER, O_RDONLY | O_DIRECTORY));
    std::string path = dir.Ok() ? vlib::FdPath(dir.Get()) + "/space_meta.status" : "";
    if (!dir.Ok() || vlib::ReplaceFile(path.c_str(), text) != 0) {
        VLOG_ERR("failed to write space meta file [%s], errno=%m", SPACE_META_FILE);
        return -1;
    }
    return 0;
}
