#include "app/routes.h"

namespace app {

void addDocxRoutes(Routes&) {}

}  // namespace app
