// Fuzzes the string packages: the input is written as a ".sp" package and
// registered, or as a ".str" file and loaded (the first byte chooses).
#include <string>

#include "common/phrasel_interface.h"
#include "common/strip.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 1 || size > 65536)
        return 0;
    const std::string base = Fuzz_GameDir();
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    Fuzz_Run([&] {
        if (data[0] & 1) {
            WriteHostFile(base + "/strip/FUZZ.sp", text);
            VT2SP_Register("FUZZ", 0x01);
            VT2SP_GetStringTextString("FUZZ_NEW_GAME");
            VT2SP_Unload(0xFF);
        } else {
            WriteHostFile(base + "/strings/english/fuzz.str", text);
            PX_Load("strings/english/fuzz.str", data[0] & 2, 0);
            PX_GetString("FUZZ");
            PX_ShutDown();
        }
    });
    return 0;
}
