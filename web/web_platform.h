// The browser's platform pieces beyond platform/platform.h: what the worker's entry point needs
// to stop the clock for the restart test.
#pragma once

namespace lumo::web {

// Stops the engine's clock where it is, for the rest of this engine's life: no deadline passes
// any more, so the next turn that searches runs until the page ends the worker.
void stopClock();

}  // namespace lumo::web
