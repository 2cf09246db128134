// Fuzz target for the toolkit's own readers: the input is a movie file, read
// by vxm info (text and JSON), vxm dump and vxm tree --json as a user would
// run them. Besides memory errors it traps on output that contradicts
// itself: JSON that does not parse (or is not UTF-8), commands that disagree
// on the exit code, the result or the frames that arrived, and a result of
// "complete" with any exit code but 0.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vxm.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A strict JSON reader that only says whether the text is one JSON value,
// and keeps what the checks below compare.
class JsonCheck {
  public:
    explicit JsonCheck(const std::string& s) : s_(s) {}
    bool Document() {
        if (!Value(0)) return false;
        Space();
        return i_ == s_.size();
    }

  private:
    void Space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
            i_++;
    }
    bool Literal(const char* w) {
        const std::string word = w;
        if (s_.compare(i_, word.size(), word) != 0) return false;
        i_ += word.size();
        return true;
    }
    bool Digits() {
        const size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            i_++;
        return i_ > start;
    }
    bool Number() {
        if (i_ < s_.size() && s_[i_] == '-') i_++;
        if (i_ < s_.size() && s_[i_] == '0')
            i_++;
        else if (!Digits())
            return false;
        if (i_ < s_.size() && s_[i_] == '.') {
            i_++;
            if (!Digits()) return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            i_++;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) i_++;
            if (!Digits()) return false;
        }
        return true;
    }
    // One UTF-8 sequence starting at i_, shortest form, no surrogates.
    bool Utf8() {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(s_[k]); };
        const unsigned char c = byte(i_);
        size_t n = c < 0x80                 ? 0
                   : c >= 0xC2 && c <= 0xDF ? 1
                   : c >= 0xE0 && c <= 0xEF ? 2
                   : c >= 0xF0 && c <= 0xF4 ? 3
                                            : 9;
        if (n == 9 || i_ + n >= s_.size() + (n == 0)) return false;
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (size_t k = 1; k <= n; k++) {
            if ((byte(i_ + k) & 0xC0) != 0x80) return false;
            cp = cp << 6 | (byte(i_ + k) & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i_ += n + 1;
        return true;
    }
    bool String() {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        i_++;
        while (i_ < s_.size() && s_[i_] != '"') {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i_ >= s_.size()) return false;
                const char e = s_[i_];
                if (e == 'u') {
                    for (int k = 0; k < 4; k++)
                        if (++i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_])))
                            return false;
                } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                    return false;
                }
                i_++;
            } else if (!Utf8()) {
                return false;
            }
        }
        return i_++ < s_.size();
    }
    bool Value(int depth) {
        if (depth > 200) return false;
        Space();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == 'n') return Literal("null");
        if (c == 't') return Literal("true");
        if (c == 'f') return Literal("false");
        if (c == '"') return String();
        if (c == '[' || c == '{') {
            const bool object = c == '{';
            i_++;
            Space();
            if (i_ < s_.size() && s_[i_] == (object ? '}' : ']')) {
                i_++;
                return true;
            }
            for (;;) {
                if (object) {
                    Space();
                    if (!String()) return false;
                    Space();
                    if (i_ >= s_.size() || s_[i_++] != ':') return false;
                }
                if (!Value(depth + 1)) return false;
                Space();
                if (i_ >= s_.size()) return false;
                if (s_[i_] == ',') {
                    i_++;
                    continue;
                }
                if (s_[i_] != (object ? '}' : ']')) return false;
                i_++;
                return true;
            }
        }
        return Number();
    }

    const std::string& s_;
    size_t i_ = 0;
};

struct Run {
    int code;
    std::string out;
    std::string err;
};

Run Vxm(std::vector<std::string> args) {
    args.insert(args.begin(), "vxm");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    std::ostringstream out, err;
    const int code = vorla::tools::VxmMain(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// The text after `key` up to the next ',' or '}' (a JSON scalar).
std::string JsonScalar(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 4;
    return json.substr(start, json.find_first_of(",}", start) - start);
}

// The last top-level "end of frame K" of a dump, or -1.
int LastDumpedFrame(const std::string& dump) {
    int last = -1;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  -- end of frame ", 0) == 0) last = std::stoi(line.substr(18));
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 10)) return 0;
    // The readers take a path; an anonymous memory file gives them one.
    static const int fd = memfd_create("movie", 0);
    if (fd < 0) return 0;
    Check(ftruncate(fd, 0) == 0);
    Check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    const Run json = Vxm({"info", "--json", path});
    const Run text = Vxm({"info", path});
    const Run dump = Vxm({"dump", path});
    Check(JsonCheck(json.out).Document());
    Check(json.code == text.code && json.code == dump.code && json.err == text.err);
    Check(json.code == 0 || json.code == 1 || json.code == 4);

    const std::string result = JsonScalar(json.out, "result");
    Check((result == "\"complete\"") == (json.code == 0));
    Check((result == "\"not a movie\"") == (json.code == 4));
    Check(text.out.find("\nresult           " + result.substr(1, result.size() - 2)) !=
          std::string::npos);
    if (json.code != 4) {
        // Every command counts the frames that arrived alike.
        Check(JsonScalar(json.out, "loadedFrames") == std::to_string(LastDumpedFrame(dump.out)));
    }

    // The display tree of the first periods, one JSON document per line.
    const Run tree = Vxm({"tree", "--json", "--frames", "3", path});
    Check(tree.code == json.code);
    std::istringstream lines(tree.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); count++)
        Check(JsonCheck(line).Document());
    Check(tree.code == 4 || count == 3);
    return 0;
}
