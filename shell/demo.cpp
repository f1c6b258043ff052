// Demo state; nothing is recorded or played until the demo code lands.
#include "shell/demo.h"

vfs_file* demo_writer;
vfs_file* demo_reader;
int demo_rider_count;
char demo_save_name[1024];
const char* demo_track;
const char* demo_file_arg;
int accurate_skip;

int open_demo_reader() { return 0; }
void close_demo_writer() {}
void seek_demo(float) {}
