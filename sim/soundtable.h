// Sound tables of recorded engine cycles ("SOUNDTABLE" files) and the raw 16-bit
// recordings they name. Each table is read once and kept for the rest of the
// program; a raw file named by several cells or tables is read once and shared.
#pragma once

// One recording of a table: an engine speed (row) and a load (column).
struct soundtable_cell {
    float* samples;    // the recording, values about -1 .. 1 (shared through the raw-sample cache)
    int sample_count;  // samples in the recording
    int period;        // engine cycles the recording holds, at least 1
    int* remap;        // cycle numbers to play in turn, each below period; null for none
    int remap_count;   // entries of remap
    float rpm;         // the row's engine speed
    float load;        // the column's load
};

// A table: one allocation holding this header, rows x columns cells (row by
// row), then the name text.
struct soundtable {
    soundtable* next;       // next table in the loaded-tables list
    const char* name;       // the file name it was read from
    soundtable_cell* cells; // rows x columns, row by row
    int rows;
    int columns;
};

// Most rows, and most columns, a table may have; larger counts are refused.
constexpr int soundtable_max_side = 256;

// The tables loaded so far, newest first.
extern soundtable* soundtables;

// The loaded table of exactly that file name, else the table read from that file
// (a data path may be used) and put at the front of the list; null after a
// problem, each reported once on the console.
soundtable* soundtable_load(const char* name);
// Shut-down: frees every loaded table's remap lists and header (the cached
// recordings stay until the program ends).
void soundtable_free_all();
