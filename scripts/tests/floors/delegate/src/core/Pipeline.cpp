// The engine's public header and its material generation, both a floor up.
#include "vynengine/Renderer.h"
#include "MaterialGenerator.h"
