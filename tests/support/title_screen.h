// What lexigard writes to standard error before it loads the dictionary.
#pragma once

#include <string>

namespace lexigard::testing {

// The last line of the title screen, shown through the key wait without a newline.
inline const std::string PROMPT = "                            Press any key to continue.";

// The title screen, up to and with the prompt.
inline const std::string TITLE_SCREEN =
    "\t\t\t\tLEXIGUARD\n\t\t    The ultimate in spelling verifiers!\n\n" + PROMPT;

// Standard error up to the loading: the title screen, the 25 newlines after the key, the
// loading line.
inline const std::string TITLE = TITLE_SCREEN + std::string(25, '\n') + "Initializing dictionary.\n";

}  // namespace lexigard::testing
