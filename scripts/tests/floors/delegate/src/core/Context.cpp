#include "Buffer.h"
// The core below the engine, named by the engine's include folder.
#include "Engine.h"
