// The views. Until they land the loading screen draws nothing and only logs
// its message.
#include "render/view.h"

#include "platform/log.h"

void view_loading_screen(const char* message)
{
    if (message && message[0]) vorl_log("%s\n", message);
}
