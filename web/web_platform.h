// The browser's platform pieces beyond platform/platform.h: what the worker's entry point needs
// to keep the cached clock fresh and to stop it for the restart test.
#pragma once

namespace lumo::web {

// Makes the next clock read ask the browser again. Called for every line that arrives, so a
// turn's start is never measured on a value cached while the engine waited.
void refreshClock();

// Stops the engine's clock where it is, for the rest of this engine's life: no deadline passes
// any more, so the next turn that searches runs until the page ends the worker.
void stopClock();

}  // namespace lumo::web
