#pragma once

// The interface lives with the line chooser, which both the home screen and the chooser see.
#include "screens/ChooseServerLineInfoDelegate.h"
