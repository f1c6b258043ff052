// The editor's object and tile tools: picking, moving, copying and deleting
// statues and ground decals, the decal group and stacking order, tile painting
// with matched corners, and the height queries on the undo snapshot that the
// snapping and smudging tools read. Each tool takes the cursor's map point and
// the marker unit itself; the pick radius is half a marker unit.
#pragma once

struct terrain;
struct terrain_decal;

// v (already whole) as an index held within lo ... hi; NaN gives lo.
int editor_clamp_index(float v, int lo, int hi);
// Distance from point p to the segment a-b (to the nearer end when p's
// projection falls outside it; a zero-length segment gives |p - b|).
float editor_segment_distance(float px, float pz, float ax, float az, float bx, float bz);

// Height at sample (i, j) of the snapshot (press_heights) seen through a grid
// of cells 2^(size_log2 - level) samples wide, triangulated as the terrain is
// (level = size_log2 gives the snapshot itself).
float editor_snapshot_cell_height(const terrain* t, int level, int i, int j);
// The same surface at map point (x, z) in feet.
float editor_snapshot_height_at(const terrain* t, int level, float x, float z);

// A statue's heading turned to `angle`, wrapped into [-pi, pi); a heading at
// or below -2 pi (a statue kept upright) stays below it, and one that turns
// toward the camera (track_face_camera_heading or more) is kept.
float editor_turn_heading(float heading, float angle);
// A press in Statues mode: selects the statue whose centre (then whose arrow
// tip) is under the cursor for moving (then turning), else selects none.
void editor_statue_pick();
// Deletes the first statue from the statues file that stands under the cursor
// (never a start post); the selection index stays as it was.
void editor_statue_delete();
// Appends a copy of the selected statue standing at the cursor.
void editor_statue_clone();
// Spreads the statues between the selected one and the last one evenly on the
// line between those two ("Bad match for interpolate!" when they differ in
// model or colour texture).
void editor_statue_interpolate();

// Moves, turns and scales the decal group by the change from pose `from` to
// pose `to` (their x, z and angle), the distances scaled by factor.
void editor_decal_transform(const terrain_decal* from, const terrain_decal* to, float factor);
// Where a decal added relative to decal i goes in the drawing order, by the
// "Level" choice.
int editor_decal_stack_index(int i);
// Adds a copy of the selected decal with the decal group: one Spacing step
// toward the cursor (step 1) or at the cursor (step 0), turned by "Orientation".
void editor_decal_add(int step);
// Adds the decals whose centre or arrow tip lies within radius (at least half
// a marker unit) of the cursor to the decal group; with toggle set, those
// already in it leave it.
void editor_decal_mark(int toggle, float radius);
// A press in Decals mode: selects the decal under the cursor for moving (its
// centre) or turning (its arrow tip), else lays a copy of the selection there.
void editor_decal_pick();
// Deletes every decal whose centre lies within radius of the cursor (half a
// marker unit for 0); when the selection goes, the last decal showing its
// picture is selected and the group emptied.
void editor_decal_delete(float radius);

// Appends a copy of billboard `source` (its texture by name, its height offset,
// size, aspect and tint, not its alpha) at (x, z); its index, or -1 when the
// list cannot grow.
int editor_billboard_copy(int source, float x, float z);

// Gives the corners in mask of cell (cx, cz) the material and the cell the
// first tile kind with those corners; a cell whose masked corners already have
// the material keeps its kind, and nothing is written outside the map or under
// the edit lock.
void editor_tile_set_corners(terrain* t, int cx, int cz, int material, int mask);
// Paints the "Tile" kind (or one of its variants at random) over the cells
// within w feet of the segment (x0, z0)-(x1, z1), fitting the neighbours' corners.
void editor_paint_tiles(float x0, float z0, float x1, float z1, float w);
