// The track editor: its one state record, its start and stop (the level load
// calls them when the editor option is on), the undo ring of terrain
// snapshots, and what the main loop calls in the editor view (drawing, keys,
// step). It reads the shared records of game/ and reaches the menu widgets,
// which are the program's, through editor/widgets.h.
#pragma once

#include <cstdint>

#include "resources/util.h"

struct terrain;
struct vorl_window;

// Editor modes (editor_state.editor_mode); each is also its panel button's number.
constexpr int editor_mode_raise = 0;
constexpr int editor_mode_lower = 1;
constexpr int editor_mode_smooth = 2;
constexpr int editor_mode_smudge = 3;
constexpr int editor_mode_snap = 4;
constexpr int editor_mode_linear_paint = 5;
constexpr int editor_mode_linear_add = 6;
constexpr int editor_mode_radial_paint = 7;
constexpr int editor_mode_radial_add = 8;
constexpr int editor_mode_gradient_placement = 9;
constexpr int editor_mode_gradient_edit = 10;
constexpr int editor_mode_timing_gate = 11;
constexpr int editor_mode_billboards = 12;
constexpr int editor_mode_statues = 13;
constexpr int editor_mode_tilemap = 14;
constexpr int editor_mode_decals = 15;
constexpr int editor_mode_count = 16;

// Snapshots the undo ring holds; at most one fewer undo steps are possible.
constexpr int editor_undo_slots = 8;
// button_state of a held panel widget: this + the widget's number.
constexpr int editor_button_widget = 65536;

// One terrain state of the undo ring.
struct undo_snapshot {
    uint8_t* shading;  // S*S*3
    uint8_t* normals;  // S*S*3 when the terrain had a normal map at editor_init, else null
    float* heights;    // S*S
};

// The ring of the last terrain states.
struct undo_ring_t {
    undo_snapshot slots[editor_undo_slots];
    int write_index;  // the slot the next push fills
    int levels;       // 0 ... editor_undo_slots slots holding a state; the newest is write_index - 1
};

// Everything the editor holds between its start and its stop; every editor
// module reads and writes the fields directly.
struct editor_state_t {
    vorl_window* window;     // the game window
    struct terrain* terrain; // the terrain being edited
    float* press_heights;    // copy of the heights at the last push or undo; the height tools compute from it
    int dirty;               // the heights changed since the last snapshot
    float centre_x, centre_z;  // map point at the centre of the view
    int button_state;        // 0 idle, 1 a tool press on the map, editor_button_widget + i while widget i is held
    int panning;             // the second mouse button is held
    float pan_last[2];       // cursor position (pixels) at the last pan update
    int step_count;          // fixed steps since the last mouse press
    float anchor[2];         // map point where the next stroke starts; x < 0 means none
    int editor_mode;         // editor_mode_*
    int selected_gate;       // timing gate being edited, -1 none
    int drag_state;          // 0 none, 1 moving, 2 turning or moving the second end
    float smudge_point[2];   // point trailing the cursor while Smudge is held
    grow_array gradients;    // gradient records
    int selected_point;      // profile point of the selected gradient, -1 none
    int selected_gradient;   // index into gradients, -1 none
    int source_billboard;    // billboard the Billboards tool copies
    int placed_billboard;    // billboard the Billboards tool placed last, -1 none
    int selected_statue;
    int selected_decal;
    grow_array decal_group;  // ints: decals moved together with the selected decal
    undo_ring_t undo_ring;
    const char* status_text; // the status line
    int hover_widget;        // panel widget under the cursor, -1 none
    int hover_mouse[2];      // cursor position at the last hover test
    char status_buffer[32];  // the formatted key message ("Pressed 0x%02x ('%c')")
};

// The one editor (static storage: drag_state is 0 at program start).
extern editor_state_t editor_state;

// Starts the editor for the loaded track (state, undo ring, first snapshot,
// the Tile slider's range, the track's "edinfo").
void editor_init(vorl_window* window, terrain* t);
// Frees the editor's gradients, undo ring and snapshot; safe when nothing was started.
void editor_free();
// Draws the whole editor screen (the main loop's editor view): the map, the
// rings about the cursor and the panel; nothing while no terrain is edited.
void editor_draw();
// Stores the heights, shading and normal map as the newest undo level when the
// height tools changed them since the last push; always sets the status "OK".
void editor_undo_push();
// Goes back one undo level (after storing pending edits), or says "No more undo levels!".
void editor_undo();
// Hands the editor view one input event before the main loop's own keys; 1
// when the editor consumed it (never Tab, the way out).
int editor_key(uint32_t code, int down);
// Saves the track's billboards, timing gates, terrain, statues and gradients
// ("s" and the Save button): the status "Saved!" and 1 when every file was
// written, else "Save failed!" (each failing file named on the console) and 0;
// on a locked track nothing is written and the status is "Track locked".
int editor_save();
// Changes the current mode (a mode button or number key); a new mode first
// stores pending height edits as an undo level. The current mode changes nothing.
void editor_set_mode(int mode);
// The editor's work of one fixed step in the editor view: the hover test,
// panning, a held panel widget's drag, and the current tool while a press on
// the map is held (editor/step.cpp).
void editor_step();
// One step's work of the current tool while a press on the map is held (the
// tools that run at a rate count the step).
void editor_apply_tool();
