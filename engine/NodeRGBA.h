#pragma once
// Declared with the other node families.
#include "engine/Node.h"
