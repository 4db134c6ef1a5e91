#include "terminal/emulator_run.h"

namespace corvane {
namespace {

IdleWakeFn g_idleWake = nullptr;

}  // namespace

void SetEmulatorIdleWake(IdleWakeFn fn) { g_idleWake = fn; }
int EmulatorIdleWakeMs() { return g_idleWake ? g_idleWake() : -1; }

}  // namespace corvane
