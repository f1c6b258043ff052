// The data parts, in the order they run: one line per part. DATAGEN_PART(word)
// calls datagen_<word>(), defined in the part's own source file in this folder.
DATAGEN_PART(colors)
DATAGEN_PART(shapes)
DATAGEN_PART(bikes)
DATAGEN_PART(engine_sounds)
DATAGEN_PART(track)
DATAGEN_PART(track_objects)
