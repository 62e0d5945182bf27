// A scratch tree of game directories for the file-system tests: roots under
// a temporary directory, loose files, and zip packs made with python3's
// zipfile (or zip for encrypted members).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

typedef std::vector<std::pair<std::string, std::string>> ZipMembers;  // name, content

// method: "store", "deflate" or "bzip2"; members are stored in the given order.
void FsMakeZip(const std::string &zipPath, const ZipMembers &members, const std::string &method = "deflate");
// count deflated members "m/<i>.txt", each holding the decimal text of i * 7.
void FsMakeNumberedZip(const std::string &zipPath, int count);
void FsMakeEncryptedZip(const std::string &zipPath, const std::string &name, const std::string &data);

class FileSystemTest : public ::testing::Test {
protected:
    std::string root, base, home, cd;

    void SetUp() override;
    void TearDown() override;
    // Sets the path variables and starts the file system as the engine does.
    void Start();
    std::string Base(const std::string &rel) const { return base + "/base/" + rel; }
    std::string Home(const std::string &rel) const { return home + "/base/" + rel; }
};
