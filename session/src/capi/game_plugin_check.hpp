#pragma once
// Whether the game-engine plug-in library is among the callers of the current thread.
namespace vaxo::zorq::viewcore {

bool GamePluginOnCallStack();

// The process-wide answer: the first call looks at the stack, later calls repeat its answer.
bool CheckGamePluginOnce();
// The answer of the check, false while it has not run.
bool GamePluginDetected();

}  // namespace vaxo::zorq::viewcore
