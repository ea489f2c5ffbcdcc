#include <signal.h>

#include "app/appinfo.h"
#include "app/lifetime.h"
#include "app/patterns.h"

int main() {
    // A peer that closes early must not end the process.
    signal(SIGPIPE, SIG_IGN);
    app::Token = app::newToken();
    app::patterns();
    app::loadResources();
    return app::run();
}
