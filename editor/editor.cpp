// The track editor's state, its start and stop, and the undo ring: eight
// snapshots of the heights, shading and normal map, one stored per stroke or
// mode change, the newest in the slot before the write index.
#include "editor/editor.h"

#include <cstdlib>
#include <cstring>

#include "editor/gradient.h"
#include "editor/panel.h"
#include "resources/vfs.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "track/track.h"

editor_state_t editor_state;

// Widened before the multiplication, so that the product isn't computed in int. Callers scale it
// by 3 bytes for shading and normals, or by sizeof(float) for heights.
static size_t sample_count(const terrain* t) { return (size_t)t->samples * (size_t)t->samples; }

// A plain material tile: its corner code names the kind itself as both materials.
static bool plain_tile(const terrain* t, int kind)
{
    // The two materials sit in bits 16-23 and 8-15. Kind 3 is plain when both bytes are 3, as in
    // 0x030300; the low byte is ignored.
    const int code = t->tile_codes[kind];
    return ((code >> 16) & 255) == kind && ((code >> 8) & 255) == kind;
}

// Reads the track's "edinfo"; a missing file leaves the list empty.
static void read_edinfo()
{
    char* path = track_file_path("edinfo");
    vfs_file* f = path ? vfs_open(path, "rb") : nullptr;
    free(path);
    if (!f) return;
    edinfo_read(f);
    vfs_close(f);
}

// Allocates the ring and press_heights without freeing earlier ones, so editor_free must come
// between two starts.
void editor_init(vorl_window* window, terrain* t)
{
    editor_state_t& e = editor_state;
    e.button_state = 0;
    e.panning = 0;
    e.window = window;
    e.terrain = t;
    e.anchor[0] = e.anchor[1] = -1;
    e.centre_x = e.centre_z = t->extent / 2;
    e.step_count = 0;
    e.editor_mode = editor_mode_raise;
    e.selected_gate = -1;
    e.selected_point = -1;
    e.selected_gradient = -1;
    e.source_billboard = 0;
    e.placed_billboard = -1;
    e.selected_statue = 0;
    e.selected_decal = 0;
    // The first key or step runs the hover test.
    e.hover_widget = -1;
    e.hover_mouse[0] = e.hover_mouse[1] = -1;

    grow_array_init(&e.gradients, sizeof(gradient), 16);
    grow_array_init(&e.decal_group, sizeof(int), 16);

    const size_t n = sample_count(t);
    for (undo_snapshot& s : e.undo_ring.slots) {
        // A null here makes push and undo skip the normal map for the whole session, even if the
        // terrain gains one later.
        s.normals = t->base_normals ? static_cast<uint8_t*>(xmalloc(n * 3)) : nullptr;
        s.shading = static_cast<uint8_t*>(xmalloc(n * 3));
        s.heights = static_cast<float*>(xmalloc(n * sizeof(float)));
    }
    e.undo_ring.write_index = 0;
    e.undo_ring.levels = 0;

    e.press_heights = static_cast<float*>(xmalloc(n * sizeof(float)));
    // The push below stores nothing unless dirty is set. It fills slot 0 with the loaded terrain,
    // the state that undo can finally return to.
    e.dirty = 1;
    e.status_text = "OK";
    editor_undo_push();

    // Counts the unbroken run of plain tiles from index 0. Five of them give a slider maximum of
    // 4; none or one gives 0.
    int plain = 0;
    while (plain < t->tile_count && plain < terrain_max_tile_types && plain_tile(t, plain)) plain++;
    editor_tile.max = plain > 1 ? plain - 1 : 0;

    read_edinfo();
    e.status_text = "OK";
}

void editor_free()
{
    editor_state_t& e = editor_state;
    free(e.press_heights);
    e.press_heights = nullptr;
    // Clearing each slot after freeing it makes a repeated call free only null pointers here.
    for (undo_snapshot& s : e.undo_ring.slots) {
        free(s.normals);
        free(s.shading);
        free(s.heights);
        s = {};
    }
    e.undo_ring.write_index = 0;
    e.undo_ring.levels = 0;
    // Runs while the gradients array still exists, because the next call releases the array
    // itself.
    gradient_free_all();
    grow_array_free(&e.gradients);
    grow_array_free(&e.decal_group);
    e.selected_gradient = -1;
    e.selected_point = -1;
}

// A clean terrain uses up no slot, so calling this without edits never pushes out an older state.
void editor_undo_push()
{
    editor_state_t& e = editor_state;
    e.status_text = "OK";
    if (!e.dirty) return;
    e.dirty = 0;
    const terrain* t = e.terrain;
    const size_t n = sample_count(t);
    undo_snapshot& s = e.undo_ring.slots[e.undo_ring.write_index];
    memcpy(e.press_heights, t->heights, n * sizeof(float));
    memcpy(s.heights, t->heights, n * sizeof(float));
    memcpy(s.shading, t->shading, n * 3);
    if (s.normals && t->base_normals) memcpy(s.normals, t->base_normals, n * 3);
    // The index wraps from 7 to 0. Once levels reaches 8 it stays there, and each further push
    // overwrites the oldest state.
    e.undo_ring.write_index = (e.undo_ring.write_index + 1) % editor_undo_slots;
    if (e.undo_ring.levels < editor_undo_slots) e.undo_ring.levels++;
}

void editor_undo()
{
    editor_state_t& e = editor_state;
    // Pending edits become the newest level first, so the step back below drops exactly those
    // edits.
    editor_undo_push();
    // The newest level equals the current terrain, so at least two are needed to go back; a full
    // ring allows seven steps.
    if (e.undo_ring.levels < 2) {
        e.status_text = "No more undo levels!";
        return;
    }
    // Adding the slot count less one steps back without going negative: 0 becomes 7. With
    // write_index 3 and 3 levels, this leaves 2 and 2, and slot 1 is restored. The dropped slot is
    // the next one a push fills, so there is no redo.
    e.undo_ring.write_index = (e.undo_ring.write_index + editor_undo_slots - 1) % editor_undo_slots;
    e.undo_ring.levels--;
    const undo_snapshot& s = e.undo_ring.slots[(e.undo_ring.write_index + editor_undo_slots - 1) % editor_undo_slots];
    terrain* t = e.terrain;
    const size_t n = sample_count(t);
    e.dirty = 0;
    // Height tools compute from this copy, so it must follow the restored heights.
    memcpy(e.press_heights, s.heights, n * sizeof(float));
    memcpy(t->heights, s.heights, n * sizeof(float));
    memcpy(t->shading, s.shading, n * 3);
    if (s.normals && t->base_normals) memcpy(t->base_normals, s.normals, n * 3);
    // The arrays were overwritten directly, so the change is announced here, for the full sample
    // range.
    t->lod_generation++;
    terrain_mark_textures_dirty(t, 0, 0, t->samples, t->samples);
    e.status_text = "Undo!";
}

