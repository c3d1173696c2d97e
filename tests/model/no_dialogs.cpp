// Loads that fail show a message box; in these tests it must be the standard-error line, never a
// dialog waiting for a click on the test display.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class NoDialogs : public ::testing::Environment {
public:
    void SetUp() override { setenv("KALVEX_NO_DIALOGS", "1", 1); }
};

const ::testing::Environment* const noDialogs = ::testing::AddGlobalTestEnvironment(new NoDialogs);

}  // namespace
