/*
 * Hands out the one shared set of compiled patterns. They are built on the first call.
 */
#include "app/patterns.h"

namespace app {

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

}  // namespace app
