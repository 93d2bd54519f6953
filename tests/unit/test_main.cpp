// Test entry for the tests without windows, each process in a folder of its own.
#include "isolated_env.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kinetra::testing::IsolateEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
