// Fuzzes the text readers: the command tokenizer (with and without quotes),
// the COM_Parse family over a script and info strings. The first byte picks the
// reader, the rest is the text.
#include <string>

#include "common/cmd.h"
#include "common/y_shared.h"
#include "tests/fuzz/fuzz_support.h"

// Runs one group of text readers per input on a private copy of the bytes after the first. The
// selector is taken modulo 4, so a first byte of 6 reaches the script parsers. The readers run
// inside Fuzz_Run, so a drop error ends only the current input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 1 || size > 65536)
        return 0;
    const int mode = data[0] % 4;
    // The copy adds the terminating zero that the raw input lacks. A zero byte inside the input
    // ends the text early for the readers, which get only a C string.
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    Fuzz_Run([&] {
        switch (mode) {
        case 0:
            Cmd_TokenizeString(text.c_str());
            for (int i = 0; i < Cmd_Argc(); i++)
                Cmd_Argv(i);
            Cmd_Args();
            break;
        case 1:
            Cmd_TokenizeStringIgnoreQuotes(text.c_str());
            Cmd_Args();
            break;
        case 2: {
            const char *p = text.c_str();
            COM_ParseInit();
            COM_BeginParseSession();
            float v[4];
            int n;
            float f;
            // The readers take turns on one cursor, each starting where the last one left it. The
            // loop ends on a null cursor or at the end of the text, and the cap stops it if the
            // cursor no longer advances.
            for (int i = 0; p && *p && i < 4096; i++) {
                switch (i % 6) {
                case 0:
                    COM_ParseExt(&p, 1);
                    break;
                case 1:
                    COM_ParseInt(&p, &n);
                    break;
                case 2:
                    COM_ParseFloat(&p, &f);
                    break;
                case 3:
                    COM_ParseVec4(&p, &v);
                    break;
                case 4:
                    SkipBracedSection(&p);
                    break;
                case 5:
                    COM_Parse(&p);
                    break;
                }
            }
            COM_EndParseSession();
            // Compression gets a writable copy because text is const.
            std::string copy = text;
            COM_Compress(copy.data());
            break;
        }
        case 3: {
            char info[MAX_INFO_STRING];
            Y_strncpyz(info, text.c_str(), sizeof(info));
            // The result is ignored here, so the lookups below also run on malformed strings; only
            // the edits further down require a valid one.
            Info_Validate(info);
            Info_ValueForKey(info, "name");
            const char *head = info;
            char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
            for (int i = 0; *head && i < 512; i++)
                Info_NextPair(&head, key, value);
            if (Info_Validate(info)) {
                Info_SetValueForKey(info, "name", "zarvik");
                Info_RemoveKey(info, "model");
            }
            break;
        }
        }
    });
    return 0;
}
