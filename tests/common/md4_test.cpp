// The block checksum: known values, the RFC 1320 test suite, random blocks
// against OpenSSL's MD4, piecewise updates and a negative length. Fixture:
// blocks made in the test; the openssl command gives the reference digests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/md4.h"
#include "tests/support/test_support.h"

namespace {

std::string Hex(const unsigned char *bytes, int count) {
    std::string hex;
    // Room for two digits and the terminating zero. The 02 in the format keeps a leading zero, so
    // 16 bytes always give 32 characters.
    char two[3];
    for (int i = 0; i < count; i++) {
        snprintf(two, sizeof(two), "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

std::string Digest(const std::vector<unsigned char> &block) {
    MD4_CTX ctx;
    unsigned char digest[16];
    MD4Init(&ctx);
    MD4Update(&ctx, block.data(), static_cast<unsigned int>(block.size()));
    MD4Final(digest, &ctx);
    return Hex(digest, 16);
}

// The checksum's folding: four words, each read most significant byte first.
unsigned int FoldHexDigest(const std::string &hex) {
    // Word k is the eight digits from position 8 * k, and the four words are combined by XOR. For
    // the empty block, 31d6cfe0 ^ d16ae931 ^ b73c59d7 ^ e0c089c0 = b740f6c6, the value KnownValues
    // expects. The string must have its 32 digits, because std::stoul throws on an empty piece.
    unsigned int folded = 0;
    for (int k = 0; k < 4; k++)
        folded ^= static_cast<unsigned int>(std::stoul(hex.substr(8 * k, 8), nullptr, 16));
    return folded;
}

// OpenSSL's MD4 of a block, as lower-case hex; empty when it cannot tell.
std::string OpenSslMd4(const std::vector<unsigned char> &block) {
    // mkstemp overwrites the six X's with the name it chose, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/zarvik_md4_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "";
    bool written = block.empty() || write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    close(fd);
    std::string hex;
    if (written) {
        // OpenSSL 3 keeps MD4 in its legacy provider, which is not loaded unless asked for. Naming
        // one provider turns off the automatic loading of the default one, so both are named.
        std::string command =
            std::string("openssl dgst -provider legacy -provider default -md4 ") + path + " 2>/dev/null";
        std::string text = RunCommand(command);
        // The digest follows the last "= " of the output. Searching from the end keeps the file
        // name before it out of the way, and the length check leaves hex empty when the command
        // printed something else.
        size_t equals = text.rfind("= ");
        if (equals != std::string::npos && text.size() >= equals + 2 + 32)
            hex = text.substr(equals + 2, 32);
    }
    unlink(path);
    return hex;
}

std::vector<unsigned char> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

TEST(BlockChecksum, KnownValues) {
    EXPECT_EQ(Com_BlockChecksum("", 0), 0xB740F6C6u);
    EXPECT_EQ(Com_BlockChecksum("abc", 3), 0x2E0EA15Du);
    EXPECT_EQ(Com_BlockChecksum("abcdef", 3), 0x2E0EA15Du) << "only the first length bytes count";
}

TEST(BlockChecksum, Rfc1320TestSuite) {
    struct {
        const char *text;
        const char *digest;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Digest(Bytes(c.text)), c.digest) << '"' << c.text << '"';
}

TEST(BlockChecksum, RandomBlocksMatchOpenSsl) {
    std::mt19937 random(1320);
    // MD4 appends one marker byte and an 8-byte length, then works in 64-byte blocks. 55 + 1 + 8 =
    // 64 still fits in one block, while 56 bytes spill into a second; 63, 64 and 65 surround the
    // block size itself.
    for (int length : {55, 56, 63, 64, 65, 1000000}) {
        std::vector<unsigned char> block(length);
        for (unsigned char &b : block)
            b = static_cast<unsigned char>(random());
        std::string reference = OpenSslMd4(block);
        ASSERT_EQ(reference.size(), 32u) << "openssl gave no MD4 digest for " << length << " bytes";
        EXPECT_EQ(Digest(block), reference) << length << " bytes";
        EXPECT_EQ(Com_BlockChecksum(block.data(), length), FoldHexDigest(reference)) << length << " bytes";
    }
}

TEST(BlockChecksum, PiecewiseUpdatesGiveTheWholeDigest) {
    std::vector<unsigned char> block(1000);
    std::mt19937 random(4);
    for (unsigned char &b : block)
        b = static_cast<unsigned char>(random());
    std::string whole = Digest(block);
    for (unsigned int piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 129u}) {
        MD4_CTX ctx;
        unsigned char digest[16];
        MD4Init(&ctx);
        for (unsigned int offset = 0; offset < block.size(); offset += piece) {
            // The last piece may be shorter: with pieces of 129, seven make 903 bytes and 97
            // remain.
            unsigned int n = std::min<unsigned int>(piece, static_cast<unsigned int>(block.size()) - offset);
            MD4Update(&ctx, block.data() + offset, n);
        }
        MD4Final(digest, &ctx);
        EXPECT_EQ(Hex(digest, 16), whole) << "pieces of " << piece;
        const unsigned char *raw = reinterpret_cast<const unsigned char *>(&ctx);
        // MD4Final must zero the whole context, so the number of zero bytes has to equal its size.
        EXPECT_EQ(std::count(raw, raw + sizeof(ctx), 0), static_cast<long>(sizeof(ctx))) << "context cleared";
    }
}

TEST(BlockChecksum, NegativeLengthIsFatal) {
    // The statement runs in a child process, and the pattern is matched against its stderr only.
    // Stdout is therefore pointed at stderr, after a flush so that text already buffered does not
    // end up there too.
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Com_BlockChecksum("abc", -1);
        },
        ::testing::ExitedWithCode(3), "Com_BlockChecksum\\(\\): negative length -1");
}

}  // namespace
