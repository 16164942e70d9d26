// A fresh system root per test: a temporary folder set as the library's root,
// removed again when the sandbox goes away.
#ifndef VELM_TEST_SANDBOX_HPP
#define VELM_TEST_SANDBOX_HPP

#include <string>
#include <vector>

namespace velmtest {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::string &Root() const { return root_; }
    /* The host path of an absolute path of the sandboxed system. */
    std::string Path(const std::string &abs) const;
    /* Writes a file (parents created) and sets its mode. A file right in /tmp while others
     * may write it stands for one a program of the appliance made there: at a name of this
     * system's it is recorded as the system's makers record theirs (see
     * VLIBCFileRootOwnedOpen); at a name programs outside it write (the hot-plug tables, the
     * progress files, the flags of other programs) it is left without a record, as they
     * leave theirs. */
    void Write(const std::string &abs, const std::string &content, int mode = 0644) const;
    /* Records a file a test made right in /tmp by other means (a database it built) as Write
     * records the files it writes there. */
    void Record(const std::string &abs) const { RecordInTmp(Path(abs)); }
    std::string Read(const std::string &abs) const;
    bool Exists(const std::string &abs) const;
    void Mkdir(const std::string &abs) const;
    /* Links a real tool of this machine into the sandbox at abs (found on PATH by name). */
    void LinkTool(const std::string &abs, const std::string &name) const;
    /* Puts a shell script at abs; it runs with /bin/sh of this machine. */
    void Script(const std::string &abs, const std::string &body) const;
    std::vector<std::string> List(const std::string &absDir) const;

private:
    /* The sandbox's /tmp: open to every user and sticky (01777) as on the appliance, or of the
     * mode VELM_TEST_TMP_MODE gives (octal). */
    void MakeTmp() const;
    /* For a file right in /tmp while others may write it: its maker's record, as the
     * system's makers leave it. */
    void RecordInTmp(const std::string &hostPath) const;
    std::string root_;
};

/* Goes into a folder for its lifetime and back to the one it came from. */
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string &dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir &) = delete;
    ScopedChdir &operator=(const ScopedChdir &) = delete;
    /* Whether the change of folder succeeded. */
    bool Ok() const { return ok_; }

private:
    std::string from_;
    bool ok_ = false;
};

/* Routes the library's log lines into memory while alive. */
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string> &Lines() const { return lines_; }
    bool Contains(const std::string &text) const;
    std::string All() const;
    void Clear() { lines_.clear(); }

private:
    static void Sink(int priority, const char *line, void *ctx);
    std::vector<std::string> lines_;
};

/* Seconds of the monotonic clock, for tests that measure how long a call took. */
double MonotonicSeconds();

/* Reads a whole host file; empty when missing. */
std::string ReadHostFile(const std::string &path);
void WriteHostFile(const std::string &path, const std::string &content);

}  // namespace velmtest

#endif
