// The engine's own public header and material generation: allowed.
#include "vynengine/Renderer.h"
#include "MaterialGenerator.h"
