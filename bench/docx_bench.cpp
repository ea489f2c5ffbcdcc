// Prints the time and output size of makeDocx: kit documents of growing card counts (to show
// that the cost grows linearly) and documents with one large picture.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <time.h>

#include "docx/docx.h"

using namespace docx;

namespace {

// CPU time of this thread: the machine is shared, and wall time there mostly measures the others.
double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds become fractional milliseconds, e.g. 2 s and 500000 ns give 2000.5.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

DocRun run(std::string text, bool bold = false, long long size = 0, std::string color = "") {
    DocRun r;
    r.Text = std::move(text);
    r.B = bold;
    r.Size = size;
    r.Color = std::move(color);
    return r;
}

DocBlock block(std::string t) {
    DocBlock b;
    b.T = std::move(t);
    return b;
}

DocCell cell(DocRun r) {
    DocCell c;
    // One paragraph that holds the one run.
    c.Paras = {{std::move(r)}};
    return c;
}

// The block shapes of the print kit: two 5 x 5 cards to a page, the caller's list, slips, board.
std::vector<DocBlock> kit(int cards) {
    std::vector<DocBlock> blocks;
    const char* words[] = {"חנוכייה", "סביבון", "לביבה", "סופגנייה", "נר שמיני", "מכבים", "שמן זית", "דמי חנוכה"};
    for (int i = 0; i < cards; ++i) {
        // A break before every even card except the first puts cards 1 and 2 on page one and cards
        // 3 and 4 on the next; the empty check keeps the document from opening with a break.
        if (i % 2 == 0 && !blocks.empty()) blocks.push_back(block("break"));
        DocBlock p = block("p");
        p.Space = 4;
        p.Keep = true;
        p.Runs = {run("בינגו חנוכה   ", true, 16, "2B2D42"), run("כרטיס " + std::to_string(i + 1), true, 11)};
        blocks.push_back(p);
        DocBlock t = block("table");
        t.Height = 51;
        t.Keep = true;
        t.Center = true;
        for (int r = 0; r < 5; ++r) {
            std::vector<DocCell> row;
            for (int c = 0; c < 5; ++c) {
                // The centre square of each card is the free cell.
                if (r == 2 && c == 2) {
                    DocCell free = cell(run("★ חינם", true, 11, "FFFFFF"));
                    free.Shade = "E63946";
                    row.push_back(free);
                } else {
                    // The word shifts by one per card: card 2 (i = 1), row 0, column 3 gives (1 +
                    // 0 + 3) % 8 = 4.
                    row.push_back(cell(run(words[(i + r * 5 + c) % 8], true, 14)));
                }
            }
            t.Rows.push_back(row);
        }
        blocks.push_back(t);
    }
    // The caller's list starts on its own page after the last card.
    blocks.push_back(block("break"));
    DocBlock caller = block("table");
    caller.Head = true;
    caller.Widths = {10, 10, 80};
    caller.Rows.push_back({cell(run("✓", true)), cell(run("#", true)), cell(run("מילה", true))});
    // Always 75 numbered rows, whatever the card count, so only the card part grows.
    for (int i = 0; i < 75; ++i)
        caller.Rows.push_back({cell(run("☐")), cell(run(std::to_string(i + 1))), cell(run(words[i % 8], true))});
    blocks.push_back(caller);
    return blocks;
}

std::string randomPng(std::size_t bytes) {
    // A fixed seed gives the same bytes on every run, so sizes and times compare between runs; the
    // random body after the PNG signature compresses poorly.
    std::mt19937 g(7);
    std::string s = "\x89PNG\r\n\x1a\n";
    while (s.size() < bytes) s += static_cast<char>(g());
    return s;
}

std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each three bytes become four characters from 6-bit groups, e.g. 0x4D 0x61 0x6E gives v =
    // 0x4D616E and the indices 19, 22, 5 and 46, which are "TWFu".
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // One byte left gives two characters and "=="; two bytes left give three characters and "=".
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// Median time of makeDocx over reps runs, in milliseconds, and the package size.
void measure(const char* what, const std::vector<DocBlock>& blocks, int reps) {
    std::vector<double> ms, cpu;
    std::size_t size = 0;
    for (int i = 0; i < reps; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        // CPU time brackets only the makeDocx call; wall time also spans the vector push.
        double c0 = cpuMs();
        auto bytes = makeDocx("בינגו", "נוצר ב-Marlune", blocks, "Marlune · Kavlor");
        cpu.push_back(cpuMs() - c0);
        auto t1 = std::chrono::steady_clock::now();
        // A failed run prints FAILED and leaves before any median is taken from an empty list.
        if (!bytes) {
            std::printf("%-34s FAILED\n", what);
            return;
        }
        size = bytes->size();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // Median by sorting and taking the middle: with 15 repetitions that is index 7, the eighth
    // value.
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-28s wall %8.2f ms  cpu %8.2f ms (medians of %d)  %10zu bytes\n", what, ms[ms.size() / 2],
                cpu[cpu.size() / 2], reps, size);
    // The body markup alone, to tell writing from compressing.
    std::vector<double> body;
    std::size_t xml = 0;
    for (int i = 0; i < reps; ++i) {
        // bodyXML runs under docLock, and the shared pictures() list is emptied after each pass,
        // so every pass starts from the same empty list.
        std::lock_guard lock(docLock());
        double c0 = cpuMs();
        auto b = bodyXML(blocks);
        body.push_back(cpuMs() - c0);
        // A failed body counts as 0 bytes.
        xml = b ? b->size() : 0;
        pictures().clear();
    }
    std::sort(body.begin(), body.end());
    std::printf("%-28s                cpu %8.2f ms               %10zu bytes of body markup\n", "  the body alone",
                body[body.size() / 2], xml);
}

}  // namespace

int main() {
    std::printf("makeDocx\n");
    // Each count doubles the last, so a linear cost shows as doubling times.
    for (int cards : {75, 150, 300, 600, 1200}) {
        char what[64];
        std::snprintf(what, sizeof what, "kit of %d cards", cards);
        measure(what, kit(cards), 15);
    }
    for (std::size_t mb : {1, 5, 10}) {
        DocRun pic;
        // 1 << 20 is 1048576 bytes, which base64 turns into 1398104 characters.
        pic.Img = "data:image/png;base64," + base64(randomPng(mb << 20));
        pic.W = 400;
        DocBlock p = block("p");
        p.Runs = {pic};
        char what[64];
        std::snprintf(what, sizeof what, "one picture of %zu MB", mb);
        // Fewer repetitions than the kits, as each run carries megabytes.
        measure(what, {p}, 9);
    }
}
