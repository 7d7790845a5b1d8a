// Prints the launcher record's slot fields, for the end-to-end test: "key=value" lines.
#include <cstdio>

#include "record/vela_record.h"

// Prints record=none and exits with 1 when GetVelaData yields no record. Otherwise it prints
// record=ok, the two counters and three Handle/Program pairs, each read through velaLoad or
// toText.
int main() {
    TVelaDllData* rec = nullptr;
    GetVelaData(&rec);
    if (!rec) {
        std::puts("record=none");
        return 1;
    }
    std::printf("record=ok\nProgramCount=%d\nmenuclick=%d\n", static_cast<int>(velaLoad(rec->ProgramCount)),
                static_cast<int>(velaLoad(rec->menuclick)));
    // Pointer tables let the three numbered slot fields print in one loop, numbered 1 to 3.
    const std::int32_t* handles[] = {&rec->Handle1, &rec->Handle2, &rec->Handle3};
    const ShortText* programs[] = {&rec->Program1, &rec->Program2, &rec->Program3};
    for (int i = 0; i < 3; ++i)
        std::printf("Handle%d=%d\nProgram%d=%s\n", i + 1, static_cast<int>(velaLoad(*handles[i])), i + 1,
                    toText(*programs[i]).c_str());
    return 0;
}
