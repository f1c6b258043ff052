// The nine riding controls as the game gives them to a rider every tick, and
// the one place that hands them over in the order the game's fixed step does.
#pragma once

struct rider;

struct rider_controls {
    float steer;        // -1..1, positive to the right
    float front_brake;  // 0..1
    float rear_brake;   // 0..1
    float throttle;     // 0..1
    float dab;          // 0..1
    float back_up;      // 0..1
    float lean;         // -1..1, positive back
    float clutch;       // 0..1, 1 = engaged
    int shift;          // -1, 0, 1: one gear per change
};

// Gives the controls to the rider through its setters: steer, brakes, throttle,
// dab, back up, lean, clutch, shift. The setters decide what a crashed rider
// gets (throttle, dab, back up and lean read 0 while the crash lasts).
void controls_apply(rider* r, const rider_controls& c);
