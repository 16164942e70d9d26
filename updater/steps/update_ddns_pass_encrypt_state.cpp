// What the DDNS password step changes: every password of the DDNS sections, in file order.
#include <errno.h>
#include <string.h>

#include <new>
#include <string>

#include "step_files.hpp"
#include "step_state.hpp"
#include "updt/steps.h"
#include "vlib/rewrite.hpp"
#include "vlib/sectfile.h"

// Gathers the stored passwords, one per line, and has steps::StateOf fill szState from that text.
// Without a file the text stays empty and still gets a state; any other open error, or a read
// error, gives -1.
int UpdateDDNSPassEncryptState(char *szState, int cbState)
{
    return steps::files::Guarded([&] {
        std::string text;
        vlib::FilePtr in(fopen(vlib::rooted(steps::kDdnsConf).c_str(), "re"));
        // With ENOENT the stream stays null, so the loop and the ferror check below each test it
        // first.
        if (!in && errno != ENOENT)
            return -1;
        steps::WorkList work;
        if (!work.p)
            throw std::bad_alloc();
        std::string line, pass;
        bool inSection = false;
        while (in && vlib::ReadLine(in.get(), line)) {
            if (line[0] == '[')
                inSection = VLIBCFileIsSection(line.c_str(), (int)line.size()) == 1;
            else if (inSection && steps::DdnsPasswdOf(line, &work.p, pass))
                text += pass + "\n";
        }
        int ret = in && ferror(in.get()) ? -1 : steps::StateOf(text, szState, cbState);
        memset(&text[0], 0, text.size());
        return ret;
    });
}
