// The views: what fills a frame. Only the loading screen is declared so far;
// its drawing comes with the views.
#pragma once

// Draws the loading screen with a message line (written to the log too when
// not empty); the caller begins and ends the frame.
void view_loading_screen(const char* message);
