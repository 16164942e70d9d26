// The keys of a file the network scripts source, read as sh sets them.
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "net_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* An unquoted character that ends a word (an operator or a line end). */
bool EndsWord(char c)
{
    return IsBlank(c) || c == '\n' || strchr(";&|<>()", c) != nullptr;
}

bool NameChar(char c, bool first)
{
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
}

/* One word as sh reads it, with what this reader needs to know of it. */
struct Word {
    std::string value;     // the word after quote removal
    std::string name;      // of an assignment word: the name before its unquoted '='
    bool assignment = false;
    bool literal = true;   // no quote or backslash in it (a reserved word or command name)
    bool glob = false;     // an unquoted '*', '?' or '['
    bool multiLine = false;
};

class Parser {
public:
    explicit Parser(const std::string &text) : t_(text) {}

    /* Every assignment sh makes, in order; false for a form it does not know. */
    bool Run(std::vector<velm::NetShellSetting> &out)
    {
        if (t_.find('\0') != std::string::npos)
            return false;
        while (SkipBlanks(), i_ < t_.size()) {
            if (t_[i_] == '\n') {
                ++i_;
                atLineStart_ = true;
                continue;
            }
            if (t_[i_] == '#') {
                i_ = t_.find('\n', i_);
                if (i_ == std::string::npos)
                    i_ = t_.size();
                continue;
            }
            if (!Command(out))
                return false;
        }
        return !continuedAtEnd_;
    }

private:
    /* Blanks and line continuations between words. */
    void SkipBlanks()
    {
        for (;;) {
            if (i_ < t_.size() && IsBlank(t_[i_]))
                ++i_;
            else if (i_ + 1 < t_.size() && t_[i_] == '\\' && t_[i_ + 1] == '\n')
                i_ += 2, continued_ = true, continuedAtEnd_ = i_ == t_.size();
            else
                return;
        }
    }

    /* One simple command up to ';', a line end or a comment: assignments alone, or "export"
     * with assignments and names. Anything else could set any variable (or none) and is a
     * form this reader does not know. */
    bool Command(std::vector<velm::NetShellSetting> &out)
    {
        const bool lineStart = atLineStart_;
        atLineStart_ = false;
        continued_ = false;
        const size_t at = i_;
        std::vector<Word> words;
        while (SkipBlanks(), i_ < t_.size() && t_[i_] != '\n' && t_[i_] != ';') {
            if (t_[i_] == '#' && !words.empty())
                break;
            if (EndsWord(t_[i_]))
                return false;  // '&', '|', a redirection or a subshell
            Word w;
            if (!ReadWord(w))
                return false;
            words.push_back(w);
        }
        if (words.empty())
            return false;  // a ';' with no command before it is a syntax error
        // The line end of a file written with CRLF, alone on its line: a command sh does not
        // find, which sets nothing.
        const Word &first = words[0];
        if (words.size() == 1 && !first.assignment && first.literal && first.value == "\r" &&
            (i_ == t_.size() || t_[i_] == '\n'))
            return true;
        const bool exported = !first.assignment && first.literal && first.value == "export";
        for (size_t k = exported ? 1 : 0; k < words.size(); ++k) {
            const Word &w = words[k];
            if (exported && !w.assignment) {
                if (!w.literal || w.value.empty() || !ValidName(w.value))
                    return false;  // an option, or a word that is no name
                continue;
            }
            if (!w.assignment || (exported && w.glob))
                return false;
        }
        // A line of its own: one assignment, then at most blanks and a comment.
        const bool plain = lineStart && !exported && words.size() == 1 && !words[0].multiLine && !continued_ &&
                           (i_ == t_.size() || t_[i_] != ';');
        for (size_t k = exported ? 1 : 0; k < words.size(); ++k)
            if (words[k].assignment)
                out.push_back({words[k].name, words[k].value, LineStartOf(at), plain});
        if (i_ < t_.size() && t_[i_] == ';')
            ++i_;
        return true;
    }

    static bool ValidName(const std::string &s)
    {
        for (size_t k = 0; k < s.size(); ++k)
            if (!NameChar(s[k], k == 0))
                return false;
        return !s.empty();
    }

    size_t LineStartOf(size_t at) const
    {
        size_t nl = at == 0 ? std::string::npos : t_.rfind('\n', at - 1);
        return nl == std::string::npos ? 0 : nl + 1;
    }

    /* A word up to an unquoted blank, operator or line end; false for a value sh would
     * expand (a '$' or '`', a '~'), a quote that does not close or a backslash at the end. */
    bool ReadWord(Word &w)
    {
        bool inName = true;
        while (i_ < t_.size() && !EndsWord(t_[i_])) {
            const char c = t_[i_];
            if (c == '$' || c == '`' || c == '~')
                return false;
            if (c == '\\') {
                if (i_ + 1 >= t_.size())
                    return false;  // a line appended later would continue this one
                if (t_[i_ + 1] == '\n') {
                    if (i_ + 2 == t_.size())
                        return false;  // as is a line continued at the end
                    i_ += 2;
                    w.multiLine = true;
                    continue;
                }
                w.value += t_[i_ + 1];
                i_ += 2;
                w.literal = inName = false;
                continue;
            }
            if (c == '\'' || c == '"') {
                if (!Quoted(c, w))
                    return false;
                w.literal = inName = false;
                continue;
            }
            if (c == '=' && inName && !w.assignment && ValidName(w.value)) {
                w.assignment = true;
                w.name = w.value;
                w.value.clear();
                inName = false;
                ++i_;
                continue;
            }
            if (c == '*' || c == '?' || c == '[')
                w.glob = true;
            if (!NameChar(c, w.value.empty()))
                inName = false;
            w.value += c;
            ++i_;
        }
        return true;
    }

    /* The quoted part that starts at i_ (a quote char), appended to the word's value. */
    bool Quoted(char quote, Word &w)
    {
        for (++i_; i_ < t_.size(); ++i_) {
            const char c = t_[i_];
            if (c == quote) {
                ++i_;
                return true;
            }
            if (c == '\n')
                w.multiLine = true;
            if (quote == '\'') {
                w.value += c;
                continue;
            }
            if (c == '$' || c == '`')
                return false;
            if (c == '\\' && i_ + 1 < t_.size() && strchr("\"\\$`\n", t_[i_ + 1])) {
                if (t_[++i_] == '\n')
                    w.multiLine = true;
                else
                    w.value += t_[i_];
                continue;
            }
            w.value += c;
        }
        return false;
    }

    const std::string &t_;
    size_t i_ = 0;
    bool atLineStart_ = true;
    bool continued_ = false;
    bool continuedAtEnd_ = false;  // the text ends in a line continuation
};

}  // namespace

bool velm::NetShellParse(const std::string &text, std::vector<NetShellSetting> &settings)
{
    settings.clear();
    Parser parser(text);
    if (parser.Run(settings))
        return true;
    settings.clear();
    return false;
}

int velm::NetShellAssignment(const std::string &file, const char *szKey, std::string &value)
{
    std::string text;
    std::vector<NetShellSetting> settings;
    if (!velm::FileText(file, text) || !NetShellParse(text, settings)) {
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    int found = 0;
    for (const NetShellSetting &s : settings) {
        if (s.key == szKey) {
            value = s.value;
            found = 1;
        }
    }
    return found;
}

bool velm::NetShellKeysWritable(const std::string &text, const std::set<std::string> &keys)
{
    std::vector<NetShellSetting> settings;
    if (!NetShellParse(text, settings))
        return false;
    std::map<size_t, std::string> lineOf;  // line start -> the key a plain line of it sets
    for (const NetShellSetting &s : settings) {
        if (!keys.count(s.key))
            continue;
        if (!s.plain)
            return false;
        lineOf[s.lineStart] = s.key;
    }
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        for (const std::string &key : keys) {
            std::string copy = text.substr(start, end - start);
            if (VLIBCFileLineKeyMatch(copy.data(), key.c_str())) {
                auto at = lineOf.find(start);
                if (at == lineOf.end() || at->second != key)
                    return false;
            }
        }
        start = end;
    }
    return true;
}
