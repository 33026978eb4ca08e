// The main of the simulated controller's self-tests: loads the DLL once
// before the tests run; a test that needs it fails when it is missing.
#include <gtest/gtest.h>

#include <cstdio>

#include "sim_test_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!sim_test::load_sim()) {
        std::fprintf(stderr, "could not load every entry point of %ls\n", sim_test::sim_path().c_str());
    }
    return RUN_ALL_TESTS();
}
