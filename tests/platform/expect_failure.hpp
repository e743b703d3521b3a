// Checks that a step fails with "Illegal function call".
#pragma once

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace dialclock {

template <typename F>
void expectIllegal(F&& step) {
  try {
    step();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), FailureCode::IllegalFunctionCall);
  }
}

}  // namespace dialclock
