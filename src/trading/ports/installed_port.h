#pragma once
// The slot moved to core, where storage's ports reach it too.
#include "core/installed_port.h"
