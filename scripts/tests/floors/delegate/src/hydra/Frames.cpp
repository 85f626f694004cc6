#include "vynengine/Renderer.h"
#include <Buffer.h>
