#pragma once
// Declared with the other actions.
#include "engine/Action.h"
