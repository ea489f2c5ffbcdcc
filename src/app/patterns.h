#pragma once
#include <re2/re2.h>

namespace app {

// The shared text patterns, compiled once at start and only read afterwards.
struct Patterns {
    RE2 badName{"[<>:\"/\\\\|?*\\x00-\\x1f]+"};  // characters a Windows file name may not hold
    RE2 id{"^[0-9a-f]{20}$"};
    RE2 tokenLine{"var TOKEN = \"([0-9a-f]+)\""};
    RE2 version{"data-version=\"([0-9.]+)\""};
    RE2 appId{"data-app=\"([A-Za-z]+)\""};
    RE2 colour{"^[0-9A-Fa-f]{6}$"};
    RE2 dataUri{"^data:image/(png|jpeg);base64,(.+)$"};
};

const Patterns& patterns();

}  // namespace app
