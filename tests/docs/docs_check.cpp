/*
 * Checks a documentation page against the source tree and the updater, and returns one line for
 * each mismatch. ReadTree walks the tree once and gathers paths, names and source text. CheckPage
 * then cuts the page text into code spans and indented blocks and hands them to a PageCheck, whose
 * methods each pick out the words that concern them and add to one shared list of faults. The
 * options a page declares as hidden are collected before any span is looked at, because the option
 * check depends on them. The updater's real behaviour is asked for through UpdaterOptions, which
 * remembers each answer.
 */
#include "docs_check.hpp"

#include <fnmatch.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace velmdocs {

namespace {

// A file that cannot be opened gives "" and no error, so callers see it as a file that holds
// nothing.
std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// CMakeLists.txt comes in through ".txt", and a script without an extension only under the name
// "run". Markdown is left out, so a variable that only the pages mention does not count as read.
bool IsSource(const fs::path &p)
{
    static const std::set<std::string> kExt = {".cpp", ".hpp", ".h", ".c", ".sh", ".txt"};
    return kExt.count(p.extension().string()) > 0 || p.filename() == "run";
}

std::string Rstrip(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// Words of a command line as the shell splits them (quotes taken off).
std::vector<std::string> ShellWords(const std::string &line)
{
    std::vector<std::string> words;
    std::string cur;
    // Tells an empty quoted word from no word at all: `a "" b` gives three words, while a run of
    // blanks gives none. A quote left open takes the rest of the line, blanks included, into the
    // last word.
    bool in = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            in = true;
        } else if (c == ' ' || c == '\t') {
            if (in)
                words.push_back(cur);
            cur.clear();
            in = false;
        } else {
            cur += c;
            in = true;
        }
    }
    if (in)
        words.push_back(cur);
    return words;
}

// A name as prose wraps it: "(`a/b`," gives "a/b".
std::string Trimmed(std::string w)
{
    // The dot is stripped only at the end: "docs/a.md." loses its full stop, but ".git" keeps its
    // first character.
    const std::string kLead = "(\"'[", kTrail = ",;:)\"'].";
    while (!w.empty() && kLead.find(w.front()) != std::string::npos)
        w.erase(0, 1);
    while (!w.empty() && kTrail.find(w.back()) != std::string::npos)
        w.pop_back();
    return w;
}

bool IsEnvAssignment(const std::string &w)
{
    static const std::regex kAssign("^[A-Z][A-Z0-9_]*=.*");
    return std::regex_match(w, kAssign);
}

// One piece of code on a page. The context goes along because the text around a command can excuse
// an option the updater refuses.
struct Span {
    std::string text;
    std::string context;  // the paragraph or table row it stands in
    bool block = false;   // a line of an indented code block
};

// The code spans of a page: `inline` ones (also across a line end) and the lines of
// indented blocks, each with the paragraph (or table row) around it.
std::vector<Span> Spans(const std::string &text, std::vector<std::vector<std::string>> &blocks)
{
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);)
        lines.push_back(l);
    std::vector<Span> spans;
    std::vector<std::string> paragraph;
    // Turns the gathered paragraph lines into spans and empties the paragraph. Lines are joined
    // first so that a span broken over a line end is still found; table rows stay apart, so a
    // backtick in one row cannot pair with one in the next.
    auto flush = [&]() {
        std::string joined;
        for (const auto &l : paragraph)
            joined += l + "\n";
        // A table row is the context of its own spans; prose its whole paragraph.
        std::vector<std::string> units;
        if (!paragraph.empty() && paragraph.front().rfind("|", 0) == 0)
            units = paragraph;
        else
            units.push_back(joined);
        for (const auto &u : units) {
            size_t pos = 0;
            while ((pos = u.find('`', pos)) != std::string::npos) {
                size_t end = u.find('`', pos + 1);
                // A backtick without a partner ends the search in this unit only; the spans
                // already found are kept.
                if (end == std::string::npos)
                    break;
                std::string s = u.substr(pos + 1, end - pos - 1);
                // ShellWords splits at spaces and tabs only, so a line end left in the span would
                // glue two words together.
                for (char &c : s)
                    if (c == '\n')
                        c = ' ';
                spans.push_back({s, u, false});
                pos = end + 1;
            }
        }
        paragraph.clear();
    };
    bool inBlock = false;
    // The start of the page counts as a blank line, so a page may open with a code block.
    bool prevBlank = true;
    for (const auto &l : lines) {
        bool blank = Rstrip(l).empty();
        // Four spaces make code only after a blank line or inside a block; right below prose they
        // continue the paragraph, as in a wrapped list item.
        bool code = l.rfind("    ", 0) == 0 && (prevBlank || inBlock) && !blank;
        if (code) {
            if (!inBlock) {
                flush();
                blocks.emplace_back();
            }
            inBlock = true;
            blocks.back().push_back(l.substr(4));
            std::string cmd = l.substr(4);
            // The shell comment is cut from the text that gets checked but stays in the context:
            // "updater -x # option error" is checked as "updater -x", and Command can still read
            // the remark.
            size_t hash = cmd.find(" #");
            spans.push_back({hash == std::string::npos ? cmd : cmd.substr(0, hash), cmd, true});
        } else if (blank) {
            if (!inBlock)
                flush();
            // A blank line closes the block, so indented lines after it start a new entry in
            // blocks.
            inBlock = false;
        } else {
            inBlock = false;
            paragraph.push_back(l);
        }
        prevBlank = blank;
    }
    // The last paragraph has no blank line after it when the page ends in prose.
    flush();
    return spans;
}

// Holds the tree and the updater by reference, so both must outlive it. Faults pile up in the
// order the checks are called.
class PageCheck {
public:
    PageCheck(const Tree &tree, const UpdaterOptions &updater, const std::string &page)
        : tree_(tree), updater_(updater), page_(page)
    {
    }

    void Path(const std::string &word)
    {
        std::string w = Trimmed(word);
        // Absolute paths, URLs, elided paths and assignments are not names in the tree. The "..."
        // is looked for in the untrimmed word, because Trimmed takes dots off the end: "src/..."
        // would arrive here as "src/".
        if (w.empty() || w[0] == '/' || w.find("://") != std::string::npos ||
            word.find("...") != std::string::npos || w.find('=') != std::string::npos)
            return;
        size_t slash = w.find('/');
        if (slash == std::string::npos) {
            // A bare name is judged only when it has one of these extensions, and may then be in
            // any folder; other single words are taken for plain prose or commands.
            static const std::regex kFile("^[A-Za-z0-9_.-]+\\.(cpp|hpp|h|sh|md)$");
            if (std::regex_match(w, kFile) && !tree_.fileNames.count(w))
                Fault("names the file " + w + ", which is nowhere in the tree");
            return;
        }
        std::string first = w.substr(0, slash);
        // Folders are stored with a closing slash, so this asks whether the first component is a
        // folder at the top of the tree. Only then is the rest of the path held to the tree.
        if (!tree_.paths.count(first + "/")) {
            // A folder name alone ("disk/") is a folder somewhere in the tree; a longer
            // relative path of another root is the appliance's (sbin/lvm in an archive).
            if (slash + 1 == w.size() && first.rfind("build", 0) != 0 &&
                !tree_.folderNames.count(first))
                Fault("names the folder " + w + ", which is nowhere in the tree");
            return;
        }
        size_t lt = w.find('<');
        if (lt != std::string::npos) {
            // With a placeholder only the folder before it can be checked: "docs/<page>.md" is
            // tested as "docs/".
            std::string base = w.substr(0, w.rfind('/', lt) + 1);
            if (!tree_.paths.count(base))
                Fault("names " + w + ", but there is no folder " + base);
            return;
        }
        if (w.find('*') != std::string::npos) {
            for (const auto &p : tree_.paths)
                if (fnmatch(w.c_str(), p.c_str(), FNM_PATHNAME) == 0)
                    return;
            Fault("names " + w + ", which matches nothing in the tree");
            return;
        }
        if (!tree_.paths.count(w) && !tree_.paths.count(w + "/"))
            Fault("names " + w + ", which is not in the tree");
    }

    void Program(const std::string &word)
    {
        std::string w = Trimmed(word);
        // Without a slash rfind gives npos, and npos + 1 is 0, so the whole word is kept.
        std::string base = w.substr(w.rfind('/') + 1);
        static const std::regex kBench("^bench_[a-z0-9_]+$"), kTest("^test_[a-z0-9_]+$");
        // Dropping the six characters of "bench_" gives the source name: bench_copy needs
        // bench/copy.cpp.
        if (std::regex_match(base, kBench) && !tree_.paths.count("bench/" + base.substr(6) + ".cpp"))
            Fault("names the benchmark program " + base + ", which no bench/*.cpp builds");
        if (std::regex_match(base, kTest) && !tree_.testPrograms.count(base))
            Fault("names the test program " + base + ", which tests/CMakeLists.txt does not make");
    }

    void Environment(const std::string &span)
    {
        static const std::regex kVar("\\bVELM_[A-Z0-9_]+");
        for (std::sregex_iterator it(span.begin(), span.end(), kVar), end; it != end; ++it)
            Variable(it->str());
    }

    // Looks for the name as a whole word in the joined source text: VELM_A is not found in VELM_AB
    // or VELM_A_B. The name must not be empty, or the search could stop moving forward; the
    // patterns of both callers ensure at least one character.
    void Variable(const std::string &name)
    {
        size_t pos = 0;
        while ((pos = tree_.sources.find(name, pos)) != std::string::npos) {
            size_t after = pos + name.size();
            bool whole = (pos == 0 || !std::isalnum((unsigned char)tree_.sources[pos - 1])) &&
                         (after >= tree_.sources.size() ||
                          !(std::isalnum((unsigned char)tree_.sources[after]) ||
                            tree_.sources[after] == '_'));
            if (whole)
                return;
            pos = after;
        }
        Fault("names the variable " + name + ", which no source or script reads");
    }

    // A command line: the script and its options, or the updater and its options.
    void Command(const Span &span)
    {
        std::vector<std::string> words = ShellWords(span.text);
        size_t i = 0;
        // Any upper-case assignment before the program is looked up in the sources, not just names
        // starting with VELM_.
        for (; i < words.size() && IsEnvAssignment(words[i]); ++i)
            Variable(words[i].substr(0, words[i].find('=')));
        if (i < words.size() && words[i] == "sh")
            ++i;
        if (i >= words.size())
            return;
        const std::string &prog = words[i];
        if (prog.rfind("scripts/", 0) == 0 && prog.size() > 3 &&
            prog.compare(prog.size() - 3, 3, ".sh") == 0) {
            // The script is read by itself because tree_.sources joins all files, where another
            // script's option would match. If it cannot be read, every option given to it becomes
            // a fault.
            std::string script = ReadAll(fs::path(tree_.top) / prog);
            for (size_t j = i + 1; j < words.size(); ++j) {
                if (words[j].rfind("--", 0) != 0)
                    continue;
                // "--out=x" is looked up as "--out".
                std::string opt = words[j].substr(0, words[j].find('='));
                if (script.find(opt) == std::string::npos)
                    Fault("gives " + prog + " the option " + opt + ", which the script does not take");
            }
        } else if (prog == "updater") {
            for (size_t j = i + 1; j < words.size(); ++j) {
                const std::string &w = words[j];
                // Only words of a dash and one letter are tested; option arguments and longer
                // words are passed over.
                if (w.size() != 2 || w[0] != '-' || !std::isalpha((unsigned char)w[1]))
                    continue;
                char o = w[1];
                if (updater_.Takes(o))
                    continue;
                // A page may show a refused option if the text around it says so, but the excuse
                // holds only when the updater really exits with an option error. Any other failing
                // status is still a fault.
                bool saidWrong = span.context.find("option error") != std::string::npos ||
                                 span.context.find("is still one") != std::string::npos;
                if (!(saidWrong && updater_.Refuses(o)))
                    Fault("runs updater with -" + std::string(1, o) +
                          ", which the updater does not take");
            }
        }
    }

    // An updater option named alone ("-v", "-v vol").
    void Option(const Span &span, const std::set<char> &hidden)
    {
        // Matches the whole span, so commands and longer text are left to Command.
        static const std::regex kOpt("^-([A-Za-z])( [a-z]+)?$");
        std::smatch m;
        if (!std::regex_match(span.text, m, kOpt))
            return;
        char o = m[1].str()[0];
        if (updater_.inUsage.count(o))
            return;
        if (!hidden.count(o))
            Fault("names the updater option -" + std::string(1, o) +
                  ", which its usage lines do not name");
    }

    // Tests the page's claim from both sides: the option must be missing from the usage lines, yet
    // the updater must take it.
    void Hidden(const std::set<char> &hidden)
    {
        for (char o : hidden) {
            if (updater_.inUsage.count(o))
                Fault("says -" + std::string(1, o) + " is not in the usage lines, but it is");
            else if (!updater_.Takes(o))
                Fault("names the updater option -" + std::string(1, o) +
                      ", which the updater does not take");
        }
    }

    void Usage(const std::vector<std::string> &block)
    {
        // Other blocks are ignored, so a page that quotes no usage text gets no fault here. A
        // quoting one must match line for line, apart from blanks at line ends.
        if (block.empty() || block[0].rfind("updater [", 0) != 0)
            return;
        std::vector<std::string> got, want;
        for (const auto &l : block)
            got.push_back(Rstrip(l));
        for (const auto &l : updater_.usageLines)
            want.push_back(Rstrip(l));
        if (got != want)
            Fault("quotes usage lines that are not the ones updater -h prints");
    }

    void Link(const std::string &text)
    {
        static const std::regex kLink("\\]\\(([^)\\s]+)\\)");
        fs::path dir = fs::path(page_).parent_path();
        for (std::sregex_iterator it(text.begin(), text.end(), kLink), end; it != end; ++it) {
            std::string target = (*it)[1].str();
            // The anchor is cut off and not checked; a link within the page ("#part") becomes
            // empty and is skipped.
            target = target.substr(0, target.find('#'));
            if (target.empty() || target.find("://") != std::string::npos)
                continue;
            // Links are relative to the page's folder: "../README.md" in docs/UPDATER.md becomes
            // "README.md", the form tree_.paths uses.
            std::string rel = (dir / target).lexically_normal().generic_string();
            if (!tree_.paths.count(rel) && !tree_.paths.count(rel + "/"))
                Fault("links to " + target + ", which is not in the tree");
        }
    }

    std::vector<std::string> faults;

private:
    void Fault(const std::string &what) { faults.push_back(page_ + " " + what); }

    const Tree &tree_;
    const UpdaterOptions &updater_;
    std::string page_;
};

}  // namespace

// Throws a filesystem error if top cannot be opened as a folder.
Tree ReadTree(const std::string &top)
{
    Tree tree;
    tree.top = top;
    fs::path root(top);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path &p = it->path();
        std::string rel = fs::relative(p, root).generic_string();
        std::string name = p.filename().string();
        // Only entries directly below top are skipped, plain files starting with "build" included;
        // a folder of that name deeper down is read. Without disable_recursion_pending the walk
        // would still descend into the skipped folder.
        if (it.depth() == 0 && (name.rfind("build", 0) == 0 || name == ".git")) {
            it.disable_recursion_pending();
            continue;
        }
        // A link to a folder is recorded among the files, and the iterator does not follow it by
        // default.
        if (it->is_directory() && !it->is_symlink()) {
            tree.paths.insert(rel + "/");
            tree.folderNames.insert(name);
        } else {
            tree.paths.insert(rel);
            tree.fileNames.insert(name);
            // The check's own sources name what is missing on purpose.
            if (it->is_regular_file() && IsSource(p) && rel.rfind("tests/docs/", 0) != 0)
                tree.sources += ReadAll(p) + "\n";
        }
    }
    static const std::regex kSuite("velm_test_suite\\((test_[a-z0-9_]+)");
    // If this file cannot be read, testPrograms stays empty and every test program a page names is
    // a fault.
    std::string cmake = ReadAll(root / "tests" / "CMakeLists.txt");
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), kSuite), end; it != end; ++it)
        tree.testPrograms.insert((*it)[1].str());
    return tree;
}

std::set<char> UsageOptions(const std::vector<std::string> &usageLines)
{
    std::set<char> opts;
    // The dash must open the line or follow a blank or "[", and the letter must stand alone:
    // "[-g]" and " -v:" count, "--help" and "-all" do not.
    static const std::regex kOpt("(^|[\\[ ])-([A-Za-z])\\b");
    for (const auto &l : usageLines)
        for (std::sregex_iterator it(l.begin(), l.end(), kOpt), end; it != end; ++it)
            opts.insert((*it)[2].str()[0]);
    return opts;
}

std::vector<std::string> CheckPage(const Tree &tree, const UpdaterOptions &updater,
                                   const std::string &page, const std::string &text)
{
    std::vector<std::vector<std::string>> blocks;
    std::vector<Span> spans = Spans(text, blocks);
    PageCheck check(tree, updater, page);
    // Options the page itself says the usage lines leave out ("| `-r vol` | not in the
    // usage lines: ...").
    std::set<char> hidden;
    static const std::regex kHiddenRow("^\\| `-([A-Za-z])[^`]*` \\| not in the usage lines");
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) {
        std::smatch m;
        if (std::regex_search(l, m, kHiddenRow))
            hidden.insert(m[1].str()[0]);
    }
    // The whole page has been scanned by now, so a table row near its end also covers options
    // named further up.
    check.Hidden(hidden);
    // Every span goes through all the checks, and each check ignores what is not its kind; one
    // span can therefore give several faults.
    for (const auto &s : spans) {
        check.Environment(s.text);
        check.Command(s);
        check.Option(s, hidden);
        for (const auto &w : ShellWords(s.text)) {
            check.Path(w);
            check.Program(w);
        }
    }
    for (const auto &b : blocks)
        check.Usage(b);
    check.Link(text);
    return check.faults;
}

}  // namespace velmdocs
