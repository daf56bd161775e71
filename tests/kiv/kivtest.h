// Shared by the Kiv tests: the display requirement of the window tests.
#pragma once

#include "zantest/require.h"
