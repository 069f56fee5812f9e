/*
 * Holds one process-wide Hooks value, which install replaces and get reads.
 */
#include "desktop/test_hooks.h"

namespace desktop::test_hooks {

namespace {
Hooks& slot() {
  static Hooks hooks;
  return hooks;
}
}  // namespace

const Hooks& get() { return slot(); }
void install(Hooks hooks) { slot() = std::move(hooks); }

}  // namespace desktop::test_hooks
