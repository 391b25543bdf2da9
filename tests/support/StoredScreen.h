// Screen dumps compared with the stored ones in the fixtures' screens folder;
// QVMO_UPDATE_DUMPS set writes the dump there first.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

// Success when `dump` equals the stored file `name`; a missing file fails.
::testing::AssertionResult matchesStoredScreen(const std::string& dump, const std::string& name);

}  // namespace qvtest
