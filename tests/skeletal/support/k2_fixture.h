// The skeletal tests' world: the common services, a renderer registered on the
// recording GL with its files served from memory, the client's copy of the
// export table filled (every registry access goes through it), and a clean
// registry and clock for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "skeletal/K2_local.h"
#include "tests/support/test_support.h"

// Files the renderer reads, by name (lower case).
void K2SetFile(const std::string &path, const std::string &bytes);
void K2ResetFiles();
int K2FileReads(const std::string &path);

class SkeletalTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    rendererExports_t *re = nullptr;
};
