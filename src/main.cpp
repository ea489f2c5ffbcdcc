#include <curl/curl.h>
#include <signal.h>

#include "app/appinfo.h"
#include "app/lifetime.h"
#include "app/patterns.h"

int main() {
    // A peer that closes early must not end the process.
    signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    app::Token = app::newToken();
    app::patterns();
    app::loadResources();
    return app::run();
}
