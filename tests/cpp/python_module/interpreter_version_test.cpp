/*
 * Checks that a version text of the compiled major.minor line gives no mismatch, and that other
 * lines give the full message.
 */
#include <gtest/gtest.h>

#include "runtime/interpreter_version.hpp"

namespace {

TEST(InterpreterVersion, AcceptsOnlyTheCompiledLine) {
    using vorlan_python::interpreterVersionMismatch;
    EXPECT_FALSE(interpreterVersionMismatch("3.14", "3.14.2 (main, Jan 1 2026)"));
    EXPECT_FALSE(interpreterVersionMismatch("3.13", "3.13.0 (main)"));
    // A plain prefix comparison would take 3.140 for 3.14.
    EXPECT_EQ(interpreterVersionMismatch("3.14", "3.140"),
              "Python version mismatch: module was compiled for Python 3.14, but the interpreter version is "
              "incompatible: 3.140.");
    EXPECT_EQ(interpreterVersionMismatch("3.14", "3.13.5"),
              "Python version mismatch: module was compiled for Python 3.14, but the interpreter version is "
              "incompatible: 3.13.5.");
    // The reverse trap: 3.1 is itself a prefix of 3.14.
    EXPECT_TRUE(interpreterVersionMismatch("3.14", "3.1"));
}

}  // namespace
