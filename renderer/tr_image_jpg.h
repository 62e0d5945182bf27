// The error manager that the JPEG reader and the JPEG writer give libjpeg: its
// exit hook prints the library's message and jumps back to the decoding or
// encoding function, which destroys the library object once.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct jpegErrorManager_t {
    jpeg_error_mgr pub;  // first, so the library's pointer is the record's
    jmp_buf jump;        // armed by the function that runs the library call
    // The reader's notes that the data ended early and that the decoder then
    // lacked data for a block (the library fills the rest with grey and only
    // warns), and the library's own message hook.
    bool endedEarly;
    bool blocksMissing;
    void (*libraryEmit)(j_common_ptr cinfo, int level);
};

// Never returns into libjpeg.
[[noreturn]] void R_JPGErrorExit(j_common_ptr cinfo);
void R_JPGOutputMessage(j_common_ptr cinfo);
