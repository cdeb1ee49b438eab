#pragma once

// The interface lives with the smart-mode page, which both the home screen and the page see.
#include "screens/SmartVCDelegate.h"
