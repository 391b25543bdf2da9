// Memory an agent thread gives back before it sleeps: what a pass of its work touched
// and freed, which malloc would keep resident through the sleep.
#pragma once

namespace rvs {

// Empties of their pages the free space of the calling thread's malloc arena: the arena's
// top, which malloc keeps up to 128 KB of when it trims, and the holes below it from 5 KB up.
// The pages fault in again on the next use.
void RVSGiveBackFreeArenaPages();

}  // namespace rvs
