#include "scene/Stage.h"
// A plug-in is loaded at run time, never included.
#include "formatPlugin/FileFormat.h"
