// Minimal stand-ins, each with its title, for top-level screens whose own code
// has not landed; each screen's own class replaces its entry here.
#pragma once

namespace PlaceholderScreens {
// Referenced by the shell so that the stand-ins are linked and registered.
bool linked();
}  // namespace PlaceholderScreens
