// The temporary folder of every layer's tests, under the name the network tests use.
#pragma once

#include "support/temp_directory.h"

namespace test_support {

using TempDir = TempDirectory;

}  // namespace test_support
