// The console's message ring as the tests read it: the last line written, and
// whether a line written since a mark holds a text.
#pragma once

#include <string>

#include "resources/util.h"

namespace testutil {

// The last line written to the console.
inline std::string console_last_line()
{
    return message_ring.lines[(message_ring.write_index + message_ring_size - 1) % message_ring_size];
}

// Whether a console line written since the ring's write index was `from`
// holds text.
inline bool console_has_since(int from, const std::string& text)
{
    for (int i = from; i != message_ring.write_index; i = (i + 1) % message_ring_size)
        if (std::string(message_ring.lines[i]).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace testutil
