#pragma once
#include <optional>
#include <string>
#include <vector>

// The print kit saved as a PDF file through the headless browser.
namespace app {

inline const std::string NoBrowserText =
    "לשמירה כ-PDF צריך את הדפדפן Edge שמגיע עם ווינדוס. אפשר להשתמש ב\"הדפסה\" ולבחור שם "
    "\"Microsoft Print to PDF\".";
inline const std::string PdfFailedText =
    "שמירת ה-PDF לא הצליחה. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"Microsoft Print to PDF\".";

// How long the browser may print before it is killed.
inline constexpr int PrintLimitMs = 120000;
// A printed file smaller than this is taken for a failed print.
inline constexpr long long MinPdfBytes = 500;

// Loads url in the headless browser and prints it into path + ".part.pdf", then moves that into
// place. The move never replaces a file: when path was taken while printing, the next free name
// of its stem is used, and path is changed to it. Gives the error text, or nothing.
std::optional<std::string> printPDF(const std::string& url, std::string& path);

// The browser's command line for one print, program first.
std::vector<std::string> printArgs(const std::string& browser, const std::string& profile,
                                   const std::string& partPath, const std::string& url);

// Puts a finished print in place: removes a part file smaller than MinPdfBytes (or a missing
// one) with the failure text, otherwise moves it to path without replacing anything.
std::optional<std::string> placePDF(const std::string& partPath, std::string& path);

}  // namespace app
