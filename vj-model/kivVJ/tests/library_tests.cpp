#include "TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace vjtest;

TEST(VJLibrary, SampleDump) {
    fs::path root = copyOfSample("sample");
    VJWorld world(root);
    ASSERT_TRUE(world.manager);
    auto library = world.build(root);
    ASSERT_TRUE(library);
    std::cout << dumpLibrary(library.get());
}
