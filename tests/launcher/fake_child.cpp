// A stand-in for a program started by the launcher: takes its reservation and its hand-over,
// publishes itself in its slot, and gives the slot back when asked to close (SIGTERM).
// FAKE_KEEP_HANDOVER=1 leaves the hand-over in the registry.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "record/vela_record.h"
#include "platform/registry.h"

namespace {
volatile std::sig_atomic_t g_close = 0;
void onTerm(int) { g_close = 1; }
}  // namespace

int main() {
    std::signal(SIGTERM, onTerm);
    TVelaDllData* rec = nullptr;
    GetVelaData(&rec);
    if (!rec) return 3;
    const int slot = velaLoad(rec->menuclick);
    if (slot < 1 || slot > 3) return 4;
    velaStore(rec->menuclick, 0);
    velaStore(*vela::slotHandle(*rec, slot), static_cast<std::int32_t>(getpid()));
    const char* keep = std::getenv("FAKE_KEEP_HANDOVER");
    if (!keep || std::string(keep) != "1") platform::Registry().deleteValue("\\ⓔvela\\Handle", "vela_fake_child.exe");
    while (!g_close) pause();
    velaStore(*vela::slotHandle(*rec, slot), 0);
    vela::slotProgram(*rec, slot)->len = 0;
    velaAdd(rec->ProgramCount, -1);
    return 0;
}
