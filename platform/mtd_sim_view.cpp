// The simulated flash as this process last saw it: the settings it read, the names of its
// windows, the chip and the device files held open. A request then reads no setting again
// and opens nothing: inotify watches on "/simflash", "/dev" and the root tell what changed
// since (a setting written and closed, a file made, removed or renamed, a folder replaced),
// and only that is read anew. Bytes another program writes into a device file show in its
// modification time, which each request looks at (ChipPrepare). Without the watches (no
// inotify instance to be had, a folder missing) nothing is kept from one request to the
// next.
//
// Requests of one process come from one thread at a time; a child forked with the view
// starts its own.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mtd_sim.hpp"
#include "vlib/root.h"

namespace platsim {

namespace {

// Names made, removed or renamed, and settings written (a setting is written whole and
// closed). The layer's own writes at each request, into the journal and the chip through
// descriptors it holds, wake no watch.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kSettingEvents = kFolderEvents | IN_CLOSE_WRITE;

struct View {
    pid_t pid = -1;
    std::string flashDir, devDir;
    int notify = -1;
    int rootWatch = -1, flashWatch = -1, devWatch = -1;
    std::map<std::string, std::optional<std::string>> settings;
    std::optional<std::vector<int>> numbers;
    int chip = -1;
    std::map<int, int> mirrors;
};

// Never destroyed: a request made while the process ends finds it whole.
View &TheView()
{
    static View *view = new View;
    return *view;
}

void CloseFd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void DropFiles(View &v)
{
    CloseFd(v.chip);
    for (auto &[number, fd] : v.mirrors)
        close(fd);
    v.mirrors.clear();
}

void DropSettings(View &v)
{
    v.settings.clear();
    v.numbers.reset();
}

void DropAll(View &v)
{
    DropFiles(v);
    DropSettings(v);
    CloseFd(v.notify);
    v.rootWatch = v.flashWatch = v.devWatch = -1;
}

bool Watching(const View &v)
{
    return v.rootWatch >= 0 && v.flashWatch >= 0 && v.devWatch >= 0;
}

// The watches come before anything is read, so that no change after a read goes unseen.
// The root's watch sees either folder removed or replaced at once, even while the removed
// one stays open somewhere (its own watch would tell only once it is gone).
void Watch(View &v)
{
    if (v.notify < 0)
        v.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (v.notify < 0)
        return;
    v.rootWatch = inotify_add_watch(v.notify, vlib::rooted("/").c_str(), kFolderEvents | IN_ONLYDIR);
    v.flashWatch = inotify_add_watch(v.notify, v.flashDir.c_str(), kSettingEvents | IN_ONLYDIR);
    v.devWatch = inotify_add_watch(v.notify, v.devDir.c_str(), kFolderEvents | IN_ONLYDIR);
    if (!Watching(v))
        DropAll(v);
}

bool Unwatched(const std::string &name)
{
    return name == "journal" || name == "faults";
}

// Reads the events queued since the last request and forgets what they touch. false when
// the watches are no longer sure (a folder gone, events lost).
bool Drain(View &v)
{
    alignas(struct inotify_event) char buf[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    for (;;) {
        ssize_t n = read(v.notify, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN;
        if (n == 0)
            return false;
        for (char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(p);
            p += sizeof(*e) + e->len;
            if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                return false;
            std::string name = e->len ? e->name : "";
            if (e->wd == v.rootWatch) {
                if (name == "simflash" || name == "dev")
                    return false;
            } else if (e->wd == v.devWatch) {
                if (name.compare(0, 3, "mtd") == 0)
                    DropFiles(v);
            } else if (e->wd == v.flashWatch && !Unwatched(name)) {
                DropSettings(v);
                if (name.compare(0, 4, "chip") == 0)
                    CloseFd(v.chip);
            }
        }
    }
}

}  // namespace

void ViewCheck()
{
    View &v = TheView();
    std::string flashDir = StatePath(""), devDir = vlib::rooted("/dev");
    pid_t pid = getpid();
    if (v.pid != pid || v.flashDir != flashDir || v.devDir != devDir) {
        DropAll(v);
        v.pid = pid;
        v.flashDir = flashDir;
        v.devDir = devDir;
    } else if (!Watching(v) || !Drain(v)) {
        DropAll(v);
    }
    if (!Watching(v))
        Watch(v);
}

void ViewForgetSettings()
{
    DropSettings(TheView());
}

bool ViewSetting(const std::string &file, std::string &text, bool &present)
{
    View &v = TheView();
    auto it = v.settings.find(file);
    if (it == v.settings.end())
        return false;
    present = it->second.has_value();
    if (present)
        text = *it->second;
    return true;
}

void ViewKeepSetting(const std::string &file, const std::string *text)
{
    View &v = TheView();
    if (text)
        v.settings[file] = *text;
    else
        v.settings[file] = std::nullopt;
}

const std::vector<int> *ViewNumbers()
{
    View &v = TheView();
    return v.numbers ? &*v.numbers : nullptr;
}

void ViewKeepNumbers(const std::vector<int> &numbers)
{
    TheView().numbers = numbers;
}

int ViewChip()
{
    View &v = TheView();
    if (v.chip >= 0)
        return v.chip;
    int fd = open(StatePath("chip").c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0)
        v.chip = fd;
    return fd;
}

int ViewMirror(int number)
{
    View &v = TheView();
    auto it = v.mirrors.find(number);
    if (it != v.mirrors.end())
        return it->second;
    int fd = open(DevicePath(number).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0)
        v.mirrors[number] = fd;
    return fd;
}

}  // namespace platsim
