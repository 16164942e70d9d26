// The conversion record: which rows of the step tables a conversion of one installed build
// has begun and done, kept durably so that a run again (after a cut-off, or an update or
// a configuration mode run once more before the new build started) converts nothing twice.
// One line per event, appended and synced: "build N" first, then "begun NAME STATE" before
// a step and "done NAME" after it, each ending in its check (" #" and eight hexadecimal
// digits). A line cut by a power cut has no line end and is ignored.
// A record damaged otherwise (a line that is none of these, as a failing disk leaves it) is
// set aside beside it (".damaged") and begun anew for the build with the line "damaged": what
// the build's conversion did before is lost, and stays lost for the build.
// The record stays one file, locked while a conversion runs: a conversion run by hand while
// an update converts waits for it.
#ifndef UPDT_STEP_RECORD_HPP
#define UPDT_STEP_RECORD_HPP

#include <stdint.h>

#include <map>
#include <string>

namespace updt {

class StepRecord {
public:
    explicit StepRecord(std::string path) : path_(std::move(path)) {}
    ~StepRecord();
    StepRecord(const StepRecord &) = delete;
    StepRecord &operator=(const StepRecord &) = delete;
    enum class State {
        kOk,    // read: what it holds for the build (none for another build's)
        kNone,  // it cannot be made: nothing can be recorded, no named row may run
        kLost,  // what the build's conversion did is not known: damaged (set aside), not a
                // record (a link, a folder, a file of two names) or unreadable; a named row
                // it does not hold done cannot tell whether it ran, and may not run
    };
    /* Takes the record (made empty when missing) and reads it (logged unless kOk). */
    State Load(uint32_t build);
    bool Done(const std::string &name) const;
    /* The state kept when the step last began without being done; false when none. */
    bool Begun(const std::string &name, std::string &state) const;
    /* Each true once the line is durable (the record made anew for the build first). */
    bool MarkBegun(const std::string &name, const std::string &state);
    bool MarkDone(const std::string &name);

private:
    bool Append(const std::string &line);
    bool Start();
    bool Parse(const std::string &text);
    bool SetAsideDamaged(const std::string &text);
    std::string path_;
    int fd_ = -1;
    uint32_t build_ = 0;
    bool current_ = false;    // the file is this build's record
    bool endsLine_ = true;    // its last byte is a line end
    bool lost_ = false;       // this build's record was damaged
    bool unchecked_ = false;  // its lines carry no checks (written before lines had them)
    std::map<std::string, std::string> begun_;
    std::map<std::string, bool> done_;
};

}  // namespace updt

#endif
