// Up from the services to the shell.
#include "app/Identity.h"
// Down or level: allowed.
#include "services/FileLocations.h"
#include <string>
