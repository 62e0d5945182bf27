// The collision tests' maps, built once per run by tests/collision/maps.py
// into a scratch game directory that the file system is started on, and
// helpers to load them, break them and catch drop errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "tests/support/test_support.h"

// The scratch game directory ("<root>/install/base"), made on first use.
std::string CmBaseDir();
// Starts the file system on the scratch tree unless it runs already.
void CmStartFileSystem();
std::vector<byte> CmReadMap(const std::string &name);  // "maps/<name>.bsp" bytes
void CmWriteMap(const std::string &name, const std::vector<byte> &bytes);
void CmRemoveMap(const std::string &name);

// Loads "maps/<name>.bsp" as the server's world.
int CmLoadWorld(const std::string &name);

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
