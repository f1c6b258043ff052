// The game's one entry to sound output: the driver interface over the open driver.
#pragma once

// Closes the open driver; afterwards no driver is current (no driver: nothing).
void vorl_audio_close(void* driver);
