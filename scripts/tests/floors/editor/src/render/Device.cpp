#include "services/FileLocations.h"
// Test helpers from code that is not a test.
#include "testsupport/TempDirectory.h"
// Into the other program.
#include "Buffer.h"
