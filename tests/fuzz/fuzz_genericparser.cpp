// Fuzzes the generic grouped-text parser: the input is one text, parsed into
// groups and pairs and walked in order.
#include <string>

#include "common/genericparser2.h"
#include "tests/fuzz/fuzz_support.h"

static void Fuzz_Walk(void *group, int depth) {
    for (; group && depth < 64; group = GPG_GetNext(group)) {
        GPG_GetName(group);
        GPG_GetPairs(group);
        GPG_GetInOrderNext(group);
        GPG_GetInOrderPrevious(group);
        Fuzz_Walk(GPG_GetSubGroups(group), depth + 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > 65536)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    Fuzz_Run([&] {
        char *cursor = text.data();
        void *parser = GP_Parse(&cursor, true, (size & 1) != 0);
        Fuzz_Walk(GP_GetBaseParseGroup(parser), 0);
        GP_Delete(&parser);
    });
    return 0;
}
