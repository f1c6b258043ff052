// The audio driver interface: forwards every operation to the open driver.
#include "platform/audio.h"

// Filled with the drivers; until then audio is never open.
void vorl_audio_close(void*) {}
