// The lineup codes: what each rider slot of a session start gets. The New Race
// gates choose among the first five ("Empty", "Human", "Robot", "Robot (2
// stroke)", "Robot (4 stroke)": the choice index is the code); the network
// client's slot kinds use the human and remote codes, a points series the
// robots by number.
#pragma once

enum lineup_code {
    lineup_empty = 0,              // nothing, or the next rider of the demo being played
    lineup_human = 1,              // the local human (the controls)
    lineup_robot = 2,              // a robot: the next robot profile
    lineup_robot_two_stroke = 3,   // a robot whose profile's bike name holds "125"
    lineup_robot_four_stroke = 4,  // a robot whose profile's bike name holds "250"
    lineup_remote = 5,             // a remote rider of the race server
};
// lineup_robot_number + n: the robot whose profile number is n.
constexpr int lineup_robot_number = 1000;
// Number of codes a New Race gate can choose.
constexpr int lineup_gate_choice_count = lineup_robot_four_stroke + 1;
