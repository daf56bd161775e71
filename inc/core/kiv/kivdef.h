// Export macro and result codes shared by every Kiv header.
#pragma once

#include "zandef.h"

#define KIV_EXPORT ZAN_EXPORT
