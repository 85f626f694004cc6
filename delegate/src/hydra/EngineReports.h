#pragma once
// The engine's and the Vulkan core's problem reports become OpenUSD warnings,
// so that a host's diagnostic delegate (the editor's Log panel) sees them
// instead of standard error alone. Idempotent; any thread.

#include "PxrNamespace.h"

HDTAVIK_NAMESPACE_OPEN_SCOPE

void HdTavikRouteEngineReportsToTf();

HDTAVIK_NAMESPACE_CLOSE_SCOPE
