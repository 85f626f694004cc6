#include "Engine.h"
#include "Buffer.h"
