// Plain colour pictures: "colors/white.png" is the texture every failed or
// looping texture alias falls back to.
#include "datagen.h"

void datagen_colors()
{
    constexpr int side = 8;
    std::vector<uint8_t> white(side * side * 3, 255);
    datagen_add("colors/white.png", datagen_png(side, side, 3, white.data()));
}
