/*
 * Reads the HTTP and then the HTTPS virtual host file into one list of hosts. ReadFile feeds
 * trimmed lines to a Reader, which opens a record at "<VirtualHost", fills it from ServerName and
 * DocumentRoot, and keeps or discards it at the closing tag. Hosts stay in file order, with the
 * HTTP ones first. A failure in either file discards everything read and leaves the caller's
 * pointer untouched.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "velm/portconflict.h"
#include "vhost_lines.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

// Parser state for one file: pOpen is the block being read, pResult the finished hosts. The
// destructor frees both, so an error in mid-block needs no cleanup. A block still open at the end
// of the file is dropped the same way.
struct Reader {
    const char *szFile;
    int kind;
    VELM_VHOST_INFO *pResult = nullptr;
    VELM_VHOST_INFO *pOpen = nullptr;
    bool dropped = false;
    bool closed = false;

    ~Reader()
    {
        VELMVHostInfoFree(pOpen);
        VELMVHostInfoListFree(pResult);
    }

    int WrongFormat()
    {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        VLOG_ERR("VHost wrong format![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }

    int Open(std::string_view line)
    {
        // Blocks cannot be nested.
        if (pOpen)
            return WrongFormat();
        if (!(pOpen = VELMVHostInfoAlloc())) {
            VLOG_ERR("Failed to malloc.");
            return -1;
        }
        pOpen->kind = kind;
        // Uses the last colon, so for "<VirtualHost *:8080>" the text "8080>" is handed to
        // VHostLeadingNumber. Without a colon the port is 0.
        size_t colon = line.rfind(':');
        pOpen->port = colon == std::string_view::npos
                          ? 0
                          : velm::VHostLeadingNumber(line.substr(colon + 1));
        // Empty strings instead of null let Close test the first character directly.
        pOpen->szServerName = strdup("");
        pOpen->szDocFolder = strdup("");
        if (!pOpen->szServerName || !pOpen->szDocFolder) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            VLOG_ERR("Failed to malloc.");
            return -1;
        }
        dropped = false;
        closed = false;
        return 0;
    }

    int Replace(char **pszField, std::string_view value)
    {
        // The view is not terminated, so the length is passed along. The old value is freed only
        // once the copy exists.
        char *sz = strndup(value.data(), value.size());
        if (!sz) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        free(*pszField);
        *pszField = sz;
        return 0;
    }

    int Named(std::string_view line, bool isServerName)
    {
        if (!pOpen) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            VLOG_ERR("VHost wrong format: section not start with \"<VirtualHost\"");
            return -1;
        }
        // After a wildcard name the rest of the block is not parsed, so a bad DocumentRoot there
        // is no error.
        if (dropped)
            return 0;
        std::string_view value;
        std::string shown(line);
        if (!velm::VHostValueOf(line, &value)) {
            // A DocumentRoot without a value fails the file, whereas such a ServerName is logged
            // and ignored.
            if (!isServerName) {
                VLIB_ERR(VLIB_ERR_MALFORMED);
                VLOG_ERR("The format of virtual host configure file[%s] is wrong!! szBuf=%s",
                         szFile, shown.c_str());
                return -1;
            }
            VLOG_ERR("Failed to parse value in the virtual host file [%s], szBuf=[%s]", szFile,
                     shown.c_str());
            return 0;
        }
        if (isServerName) {
            value = value.substr(0, value.rfind(':'));
            if (!value.empty() && value[0] == '*') {
                dropped = true;
                return 0;
            }
            return Replace(&pOpen->szServerName, value);
        }
        size_t slash = value.rfind('/');
        if (slash == std::string_view::npos) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            VLOG_ERR("The format of virtual host configure file[%s] is wrong!! szBuf=%s", szFile,
                     shown.c_str());
            return -1;
        }
        // Keeps the last path part, so "/volume1/web/blog" gives "blog". A path ending in a slash
        // gives an empty folder, and Close then discards the host.
        return Replace(&pOpen->szDocFolder, value.substr(slash + 1));
    }

    int Close()
    {
        if (!pOpen) {
            // A closing tag without an open block is accepted once, but not directly after another
            // closing tag. Open resets the flag.
            if (closed)
                return WrongFormat();
            closed = true;
            return 0;
        }
        VELM_VHOST_INFO *pHost = pOpen;
        // Cleared first so that the destructor cannot free the host a second time.
        pOpen = nullptr;
        closed = true;
        // Only a host with both a name and a folder is kept.
        if (!dropped && pHost->szServerName[0] && pHost->szDocFolder[0])
            VELMVHostInfoAppend(&pResult, pHost);
        else
            VELMVHostInfoFree(pHost);
        return 0;
    }

    // Expects a trimmed line. Directives match by prefix and case, the closing tag must match
    // exactly, and other lines are ignored.
    int Line(std::string_view line)
    {
        if (line.empty() || line[0] == '#')
            return 0;
        if (line.substr(0, 12) == "<VirtualHost")
            return Open(line);
        if (line.substr(0, 10) == "ServerName")
            return Named(line, true);
        if (line.substr(0, 12) == "DocumentRoot")
            return Named(line, false);
        if (line == "</VirtualHost>")
            return Close();
        return 0;
    }
};

int Count(const VELM_VHOST_INFO *p)
{
    int n = 0;
    for (; p; p = p->pNext)
        n++;
    return n;
}

/* Reads one file; its hosts join the end of *ppList. */
int ReadFile(const char *szFile, int kind, VELM_VHOST_INFO **ppList)
{
    vlib::FilePtr in(fopen(szFile, "re"));
    if (!in) {
        VLOG_ERR("Fail to open [%s] file. errno=%d/%m", szFile, errno);
        return -1;
    }
    Reader reader{szFile, kind};
    std::string raw;
    while (vlib::ReadLine(in.get(), raw)) {
        if (reader.Line(velm::TrimBlanks(raw)) != 0)
            return -1;
    }
    // The read loop also ends on a read error, which must not pass for the end of the file.
    if (ferror(in.get())) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    // Counted before joining, so the result covers this file's hosts alone.
    int n = Count(reader.pResult);
    while (*ppList)
        ppList = &(*ppList)->pNext;
    *ppList = reader.pResult;
    // The hosts now belong to *ppList; otherwise the Reader would free them on return.
    reader.pResult = nullptr;
    return n;
}

}  // namespace

int VELMVHostInfoGet(VELM_VHOST_INFO **ppList)
{
    if (!ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters!!");
        return -1;
    }
    return velm::Guarded(-1, [&] {
        VELM_VHOST_INFO *pList = nullptr;
        int http = ReadFile(vlib::rooted(VELM_VHOST_HTTP_FILE).c_str(), VELM_VHOST_KIND_HTTP,
                            &pList);
        // The second file is not read when the first one failed.
        int https = http < 0 ? -1
                             : ReadFile(vlib::rooted(VELM_VHOST_HTTPS_FILE).c_str(),
                                        VELM_VHOST_KIND_HTTPS, &pList);
        if (https < 0) {
            // Releases the HTTP hosts already gathered when the HTTPS file fails.
            VELMVHostInfoListFree(pList);
            return -1;
        }
        *ppList = pList;
        return http + https;
    });
}
