// A check for the tests that drive the program on the headless host: the warning a failure tells.
#pragma once

#include "headless_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The one message box shown since the driver's last reset says text, as a warning with the
// Enter button alone, owned by hwndOwner.
inline void ExpectOneWarning(const std::string& text, HWND hwndOwner)
{
    const std::vector<pm::MessageBoxRequest> amb = pm::headless::MessageBoxesShown();
    ASSERT_EQ(amb.size(), 1u);
    EXPECT_EQ(amb[0].text, text);
    EXPECT_EQ(amb[0].owner, hwndOwner);
    EXPECT_EQ(amb[0].icon, pm::MessageBoxIcon::Warning);
    EXPECT_EQ(amb[0].buttons, std::vector{pm::MessageBoxButton::Enter});
}
