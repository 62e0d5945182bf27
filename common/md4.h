// The MD4 message digest (RFC 1320) and the 32-bit block checksum folded from
// it, which map files and save-game chunks carry (md4.cpp).
#pragma once

#include <cstdint>

struct MD4_CTX {
    uint32_t state[4];
    uint32_t count[2];  // message bits so far, low word first
    unsigned char buffer[64];
};

void MD4Init(MD4_CTX *ctx);
void MD4Update(MD4_CTX *ctx, const unsigned char *input, unsigned int length);
// Writes the digest and clears the whole context.
void MD4Final(unsigned char digest[16], MD4_CTX *ctx);
void MD4Transform(uint32_t state[4], const unsigned char block[64]);

// The four digest words, each read most significant byte first, xor-ed: the
// same block gives the same checksum on every host.
unsigned int Com_BlockChecksum(const void *buffer, int length);
