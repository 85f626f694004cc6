#include "FileFormat.h"
// The scene model is a floor above the plug-ins.
#include "scene/Stage.h"
