// A renderer for tests that draws nothing and records what it is asked to
// do: its export table fills every slot that the client, the client game and
// the sound system call, answers registrations with handles counted from 1,
// and reports a window of the configured size. Handed to the client through
// cl_getRefAPI in place of GetRefAPI.
#pragma once

#include <string>
#include <vector>

#include "renderer/tr_public.h"

struct TestRenderer {
    // "BeginRegistration", "Shutdown 1 1", "BeginFrame 0", "EndFrame",
    // "SetColor 1 1 1 1" (null: "SetColor white"), "StretchPic x y w h s1 t1
    // s2 t2 shader" (numbers as %g), "RegisterShader name" and so on.
    std::vector<std::string> calls;
    int width = 640, height = 480;
    int stereo = 0;
    int refusedVersion = -1;  // GetRefAPI answers null for this version
    int nextHandle = 1;
    // The calls whose text starts with prefix, in order.
    std::vector<std::string> Matching(const std::string &prefix) const;
};
extern TestRenderer testRenderer;

// GetRefAPI's stand-in: the recording table, or null for testRenderer.refusedVersion.
rendererExports_t *TestGetRefAPI(int apiVersion, const rendererImports_t *imports);
