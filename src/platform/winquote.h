#pragma once
// Windows hands a program one command line, not an argument vector; the program's C runtime
// (or CommandLineToArgvW) splits it again. These helpers write each argument so that the split
// gives it back unchanged: one argument per entry, whatever spaces, quotes or backslashes it holds.
// Header-only and templated on the string type, so the same rules serve std::wstring on Windows
// and std::string in tests on any system.
#include <cstddef>
#include <vector>

namespace platform {

// One argument, quoted when it must be. Inside quotes, backslashes count only when they stand
// before a quote: such a run is doubled, and one more backslash escapes the quote itself; a run
// at the very end is doubled too, so that it cannot escape the closing quote.
template <class Str>
Str quoteArg(const Str& arg) {
    using Ch = typename Str::value_type;
    bool needs = arg.empty();
    for (Ch c : arg) {
        if (c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\v') || c == Ch('"')) {
            needs = true;
            break;
        }
    }
    if (!needs) return arg;
    Str out;
    out.push_back(Ch('"'));
    std::size_t slashes = 0;
    for (Ch c : arg) {
        if (c == Ch('\\')) {
            ++slashes;
            continue;
        }
        if (c == Ch('"')) {
            out.append(slashes * 2 + 1, Ch('\\'));
        } else {
            out.append(slashes, Ch('\\'));
        }
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, Ch('\\'));
    out.push_back(Ch('"'));
    return out;
}

// The whole command line. The program name is read by simpler rules (a quote only starts or
// ends a quoted stretch, backslashes are plain), so it is only wrapped in quotes when it has a
// space or tab; a program path can hold no quote on Windows.
template <class Str>
Str commandLine(const std::vector<Str>& argv) {
    using Ch = typename Str::value_type;
    Str line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i == 0) {
            bool blank = argv[0].empty();
            for (Ch c : argv[0]) blank = blank || c == Ch(' ') || c == Ch('\t');
            if (blank) {
                line.push_back(Ch('"'));
                line += argv[0];
                line.push_back(Ch('"'));
            } else {
                line += argv[0];
            }
        } else {
            line.push_back(Ch(' '));
            line += quoteArg(argv[i]);
        }
    }
    return line;
}

}  // namespace platform
