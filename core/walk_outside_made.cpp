// The names right in /tmp that programs other than this system's write there: they make
// their files as they always did and leave no maker's record.
#include <string_view>

#include "walk_int.hpp"

namespace {

/* The hot-plug tables and flags of the device handling, the high-availability library's
 * flag, the group installer's flag and the task runner the installer puts there. */
constexpr std::string_view kNames[] = {"usbtab",     "satatab",         "cardreader", "usbguidtab",
                                       "esataguidtab", "usbdiskapplying", "eunitseq",   ".ha.running",
                                       "lock.grinst",  "velmschedtask"};
/* The progress files of mkfs and resize2fs, the status files of the disk-copy program and
 * the volume size limit, each name followed by what it is about. */
constexpr std::string_view kPrefixes[] = {"mkfs.progress.", "resize2fs.progress.", "velmdd.", "volume."};

}  // namespace

bool vlib::walk::OutsideMade(std::string_view leaf)
{
    for (std::string_view name : kNames)
        if (leaf == name)
            return true;
    for (std::string_view prefix : kPrefixes)
        if (leaf.size() > prefix.size() && leaf.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}
