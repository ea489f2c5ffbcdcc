#include "app/routes.h"

namespace app {

void addFileRoutes(Routes&) {}

}  // namespace app
