/*
 * Saves the print kit as a PDF through a headless browser. The browser prints into a part file
 * next to the target, and placePDF checks its size, then moves it to a free name of the target's
 * stem. The return value is an error text or nothing.
 */
#include "app/pdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "app/storage.h"

namespace app {

std::vector<std::string> printArgs(const std::string& browser, const std::string& profile,
                                   const std::string& partPath, const std::string& url) {
    std::vector<std::string> argv = {
        browser,
        "--headless=new",
        "--disable-gpu",
        "--no-first-run",
        "--no-pdf-header-footer",
        "--user-data-dir=" + profile,
        "--run-all-compositor-stages-before-draw",
        "--virtual-time-budget=8000",
        "--print-to-pdf=" + partPath,
    };
    // Platform extras go before the URL, which stays the last argument.
    for (auto& a : platform::printExtraArgs()) argv.push_back(a);
    argv.push_back(url);
    return argv;
}

std::optional<std::string> placePDF(const std::string& partPath, std::string& path) {
    struct stat st;
    // A missing, non-regular or under-500-byte part file is removed and reported as a failed
    // print.
    if (::stat(partPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < MinPdfBytes) {
        ::unlink(partPath.c_str());
        return PdfFailedText;
    }
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string ext = ".pdf";
    // "/a/kit.pdf" gives dir "/a", stem "kit" and ext ".pdf". "/a/kit" gives stem "kit" and, after
    // the next line, an empty ext.
    std::string stem = name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0
                           ? name.substr(0, name.size() - ext.size())
                           : name;
    if (name != stem + ext) ext.clear();
    std::string err;
    auto placed = moveToNewFile(partPath, dir, stem, ext, &err);
    if (!placed) return err;
    path = *placed;
    return std::nullopt;
}

std::optional<std::string> printPDF(const std::string& url, std::string& path) {
    const std::string browser = platform::edgePath();
    if (browser.empty()) return NoBrowserText;
    const std::string part = path + ".part.pdf";
    // A separate browser profile under the local folder.
    const std::string profile = platform::localDir() + "/print";
    // The exit status says nothing useful; the file the browser leaves is what counts.
    (void)platform::runWait(printArgs(browser, profile, part, url), PrintLimitMs);
    return placePDF(part, path);
}

}  // namespace app
