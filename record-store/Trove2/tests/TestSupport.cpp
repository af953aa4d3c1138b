/*
 * Hands GoogleTest, which takes ownership, an environment naming both libraries before tests run.
 */
#include "TestSupport.h"

namespace {
const auto *const environment = ::testing::AddGlobalTestEnvironment(
    new kiv::test::RegistryEnvironment({"libTrove2.so", "libkivmsxml.so"}));
} // namespace
