/*
 * Runs the LVM tools by argument vector and takes their text output apart. The program path is
 * mapped by rooted() just before a run, while log lines show it unmapped. The parsers refuse a
 * number that is not whole, so that a damaged field is not taken for a value.
 */
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "lvm_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "storage_int.hpp"
#include "vlib/root.h"

namespace {

std::vector<std::string> Argv(const std::string &prog, const std::vector<std::string> &args)
{
    std::vector<std::string> argv{vlib::rooted(prog)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

int velm::LvmRun(const std::string &prog, const std::vector<std::string> &args, int fdOut)
{
    return velm::RunStatus(Argv(prog, args), fdOut);
}

bool velm::LvmCapture(const std::string &prog, const std::vector<std::string> &args,
                      std::string &output)
{
    if (velm::RunCapture(Argv(prog, args), output) != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return false;
    }
    // The tools end every line: an output whose last line is open was cut short.
    if (!output.empty() && output.back() != '\n') {
        VLOG_ERR("Output of '%s' cut short", LvmCommandText(prog, args).c_str());
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return false;
    }
    return true;
}

bool velm::LvmNumber(std::string_view text, uint64_t &value, char unit)
{
    // The unit letter may be absent: with unit 'B', both "512B" and "512" give 512.
    if (unit && !text.empty() && text.back() == unit)
        text.remove_suffix(1);
    // Nineteen digits stay below 10^19 and fit in 64 bits; a twentieth could overflow.
    if (text.empty() || text.size() > 19)
        return false;
    // From here on a failed call changes value too: "12x" gives false and leaves 12 in it.
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (uint64_t)(c - '0');
    }
    return true;
}

bool velm::LvmBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string velm::LvmCommandText(const std::string &prog, const std::vector<std::string> &args)
{
    std::string text = prog;
    for (const std::string &a : args)
        text += " " + a;
    return text;
}

std::string velm::LvmDeviceArg(std::string_view path)
{
    // Only absolute paths are mapped; a bare name such as "vg1" passes unchanged.
    return path.substr(0, 1) == "/" ? vlib::HostPath(path) : std::string(path);
}

bool velm::LvmIsGroupPath(std::string_view path)
{
    constexpr std::string_view kPrefix = "/dev/vg";
    if (path.substr(0, kPrefix.size()) != kPrefix)
        return false;
    std::string_view num = path.substr(kPrefix.size());
    // At most nine digits, so the number also fits a 32-bit int.
    if (num.empty() || num.size() > 9)
        return false;
    for (char c : num)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::vector<std::string> velm::LvmSplitAny(std::string_view text, std::string_view seps)
{
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && seps.find(text[i]) != std::string_view::npos)
            ++i;
        size_t start = i;
        while (i < text.size() && seps.find(text[i]) == std::string_view::npos)
            ++i;
        // After trailing separators start equals i, and no empty field is added: "a::b:" split at
        // ":" gives "a" and "b".
        if (i > start)
            fields.emplace_back(text.substr(start, i - start));
    }
    return fields;
}

void velm::LvmCopy(char *field, size_t width, std::string_view text)
{
    // The width includes the closing null and must be at least 1: with 0, width - 1 would wrap to
    // the largest size_t and nothing would be cut.
    size_t n = text.size() < width - 1 ? text.size() : width - 1;
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (n > 0)
        memcpy(field, text.data(), n);
    field[n] = '\0';
}

int velm::LvmVGChange(const char *szFlag, const char *szVGPath)
{
    // The flag must not be null, as a std::string is built from it; only the path may be.
    std::vector<std::string> args = {szFlag};
    if (szVGPath)
        args.push_back(LvmDeviceArg(szVGPath));
    if (LvmRun("/sbin/vgchange", args) != 0) {
        VLOG_ERR("Failed to do '%s'", LvmCommandText("/sbin/vgchange", args).c_str());
        return -1;
    }
    return 0;
}
