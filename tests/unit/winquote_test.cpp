// Command lines for Windows programs: each argument must come back whole when the child's
// runtime splits the line again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/winquote.h"

namespace {

using platform::commandLine;
using platform::quoteArg;

// How a Windows program's runtime splits its command line: the program name ends at the first
// blank outside quotes and knows no escapes; in the arguments, 2n backslashes before a quote
// give n backslashes and the quote opens or closes a quoted stretch, 2n+1 give n backslashes and
// a literal quote, and backslashes anywhere else are plain.
std::vector<std::string> splitLikeWindows(const std::string& line) {
    // The index i is shared by both loops, so the argument loop starts at the blank where the
    // program name ended.
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    std::string prog;
    bool quoted = false;
    // In the program name a quote only toggles quoting and is dropped, and a backslash is always
    // kept as it stands.
    for (; i < n; ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            break;
        } else {
            prog += c;
        }
    }
    // The program name is always pushed, even when it is empty.
    out.push_back(prog);
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Trailing blanks end the loop without an extra argument, so an empty argument can only
        // come from a quoted pair such as "".
        if (i >= n) break;
        std::string arg;
        quoted = false;
        while (i < n) {
            char c = line[i];
            // The whole run of backslashes is counted first, because its meaning depends on
            // whether a quote follows it.
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') ++slashes, ++i;
                if (i < n && line[i] == '"') {
                    // For example, three backslashes then a quote give one backslash and a literal
                    // quote, while four give two backslashes and leave the quote to toggle quoting
                    // below.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        // The quote is consumed only in the odd case; in the even case it stays at
                        // i for the quote branch.
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            // The quote itself is dropped, and the argument is still pushed when the loop ends, so
            // "" yields an empty string.
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if ((c == ' ' || c == '\t') && !quoted) break;
            arg += c;
            ++i;
        }
        out.push_back(arg);
    }
    return out;
}

// The what field labels the failure message, and want is the exact expected text, not just a form
// that splits back correctly.
struct QuoteCase {
    const char* what;
    std::string in;
    std::string want;
};

TEST(WinQuote, QuotesOnlyWhatNeedsIt) {
    const QuoteCase cases[] = {
        {"plain word", "abc", "abc"},
        {"leading dash stays as it is", "-rf", "-rf"},
        {"switch with comma", "/select,", "/select,"},
        {"backslashes without blanks are plain", R"(C:\dir\file.txt)", R"(C:\dir\file.txt)"},
        {"trailing backslash without blanks", R"(C:\dir\)", R"(C:\dir\)"},
        {"empty argument", "", R"("")"},
        {"space", "a b", R"("a b")"},
        {"tab", "a\tb", "\"a\tb\""},
        {"quote", R"(say "hi")", R"("say \"hi\"")"},
        {"lone quote", R"(")", R"("\"")"},
        {"backslash before quote", R"(a\"b)", R"("a\\\"b")"},
        {"trailing backslash in quotes", R"(C:\my dir\)", R"("C:\my dir\\")"},
        {"two trailing backslashes in quotes", R"(C:\my dir\\)", R"("C:\my dir\\\\")"},
        {"inner backslashes stay single", R"(C:\Program Files\x)", R"("C:\Program Files\x")"},
        {"address with spaces and a dash", "https://x.example/a b?-q=1", R"("https://x.example/a b?-q=1")"},
        {"Hebrew path", "C:\\מסמכים\\בינגו\\משחק חדש.bingo", "\"C:\\מסמכים\\בינגו\\משחק חדש.bingo\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteArg(c.in), c.want) << c.what;
}

// The wide-string overloads must give the same output as the narrow ones.
TEST(WinQuote, WideStringsFollowTheSameRules) {
    EXPECT_EQ(quoteArg(std::wstring(L"C:\\my dir\\")), std::wstring(L"\"C:\\my dir\\\\\""));
    EXPECT_EQ(quoteArg(std::wstring(L"")), std::wstring(L"\"\""));
    EXPECT_EQ(commandLine(std::vector<std::wstring>{L"C:\\Program Files\\e.exe", L"--app=x"}),
              std::wstring(L"\"C:\\Program Files\\e.exe\" --app=x"));
}

TEST(WinQuote, CommandLineSplitsBackIntoTheSameArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"explorer.exe", "/select,", R"(C:\Users\dana\Documents\בינגו\משחק "חנוכה" 2.bingo)"},
        {"rundll32.exe", "url.dll,FileProtocolHandler", "https://kavlor.example/?a=1&b=\"2\""},
        {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)", "--app=http://127.0.0.1:47842/",
         R"(--user-data-dir=C:\Users\a b\AppData\Local\KavlorBingo\window)", "--window-size=1400,900"},
        {"prog", "", "", "x"},
        {"prog", R"(\)", R"(\\)", R"(\")", R"(" \ ")", R"(a\\\"b\\)"},
        {"prog", "-", "--", "-x y", "  leading and trailing  "},
    };
    // The joined line is printed on failure, so the quoting that broke can be seen.
    for (const auto& argv : cases) EXPECT_EQ(splitLikeWindows(commandLine(argv)), argv) << commandLine(argv);
}

TEST(WinQuote, RandomArgumentsSurviveTheRoundTrip) {
    // Pieces are appended whole, so the multi-byte letter stays intact, and the double-backslash
    // piece makes longer runs of backslashes more likely.
    const std::string alphabet[] = {"a", "-", " ", "\t", "\"", "\\", "\\\\", "ש", ",", "/"};
    // A fixed seed makes every run draw the same arguments, so a failure can be reproduced.
    std::mt19937 gen(20261215);
    // Each round has one to four arguments of zero to eight pieces, so empty arguments are also
    // tested.
    std::uniform_int_distribution<int> pick(0, 9), len(0, 8), count(1, 4);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> argv = {"prog"};
        for (int a = count(gen); a > 0; --a) {
            std::string s;
            for (int k = len(gen); k > 0; --k) s += alphabet[pick(gen)];
            argv.push_back(s);
        }
        // ASSERT stops the test at the first failing round instead of reporting up to 2000
        // failures.
        ASSERT_EQ(splitLikeWindows(commandLine(argv)), argv) << commandLine(argv);
    }
}

}  // namespace
