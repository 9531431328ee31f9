// Death-test helper: the system reports errors on standard output, so the
// dying statement first sends standard output to standard error, where the
// death test reads the message.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#define EXPECT_DIES_WITH(statement, regex)                                     \
  EXPECT_EXIT(                                                                 \
      {                                                                        \
        std::fflush(stdout);                                                   \
        dup2(2, 1);                                                            \
        statement;                                                             \
      },                                                                       \
      ::testing::ExitedWithCode(1), regex)
