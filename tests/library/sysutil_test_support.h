// The sysutil tests' spooler state and test printer come from the shared
// spooler fixture.
#pragma once

#include <gtest/gtest.h>

#include "support/spooler_fixture.h"
