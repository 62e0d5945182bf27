// Skeletal mesh (".krm") and animation (".kra") files written from a short
// description, byte by byte in the files' little-endian layout, for the tests
// that load them and the ones that damage one field.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "skeletal/K2_public.h"

// One bone's frame as the pool stores it: quaternion w, x, y, z and a translation.
struct K2Pose {
    float q[4] = {1, 0, 0, 0};
    float t[3] = {0, 0, 0};
};

struct K2BoneDesc {
    std::string name;
    int parent = -1;
    float base[3] = {0, 0, 0};  // the base pose: a translation, no turn
};

struct K2AnimDesc {
    std::string name = "figure";
    std::vector<K2BoneDesc> bones;
    std::vector<std::vector<K2Pose>> frames;  // frames[f][b]
};

struct K2VertexDesc {
    float pos[3] = {0, 0, 0};
    std::vector<std::pair<int, float>> weights = {{0, 1.0f}};  // bone reference, weight
};

struct K2SurfaceDesc {
    std::string name;
    std::string shader;
    int parent = -1;
    unsigned flags = 0;
    std::vector<K2VertexDesc> verts;
    std::vector<int> tris;  // three vertex indexes each
    std::vector<int> boneRefs = {0};
};

struct K2MeshDesc {
    std::string name = "figure";
    std::string anim;  // without ".kra"
    int numBones = 1;
    int lods = 1;  // each level a copy of the surfaces
    std::vector<K2SurfaceDesc> surfaces;
};

std::string K2Kra(const K2AnimDesc &desc);
std::string K2Krm(const K2MeshDesc &desc);

// A little-endian word of a file image.
int K2GetInt(const std::string &bytes, size_t offset);
void K2PutInt(std::string &bytes, size_t offset, int value);

// A one-bone animation "root" of `frames` frames, each frame turning the bone
// by nothing and moving it by (frame, 0, 0).
K2AnimDesc K2OneBoneAnim(int frames);
// A mesh of one triangle surface "body" on bone 0 of that animation.
K2MeshDesc K2OneTriangleMesh(const std::string &anim);
