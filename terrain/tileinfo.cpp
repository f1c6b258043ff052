// Tile information: the "tileinfo" and "texturelist" readers and corner codes.
#include "terrain/tileinfo.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "resources/tex.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/terrain.h"

// Smallest speed of a friction or rolling-resistance point (2^-20): a point at
// speed 0 would end its list.
constexpr float min_point_speed = 0.00000095367431640625f;


// The part of a texture name that identifies it for the corner codes: without
// a leading "@", from after its last "/".
static std::string tile_key(const char* name)
{
    // Only one leading "@" is dropped. "@tiles/dirt.png" gives "dirt.png"; a name without a slash
    // is kept whole, extension included, because find_material needs the "." after the material.
    if (name[0] == '@') name++;
    const char* slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// ---- corner codes ---------------------------------------------------------------

// The first type whose key agrees with `text` up to length `length` and has "."
// right there; -1 when none.
static int find_material(const char* text, size_t length, const char* const* keys, int count)
{
    // The lowest type number wins when several types share a material name.
    for (int i = 0; i < count; i++) {
        const char* k = keys[i];
        // The length test comes before k[length], so the index stays inside the string. The "."
        // must follow at once: "dirt" matches "dirt.png" but not "dirt2.png".
        if (k && strncmp(k, text, length) == 0 && strlen(k) > length && k[length] == '.') return i;
    }
    return -1;
}

int terrain_resolve_tile_names(const char* key, const char* const* keys, int count)
{
    const char* dash = strchr(key, '-');
    if (!dash) return -1;
    int a = find_material(key, (size_t)(dash - key), keys, count);
    if (a < 0) return -1;
    const char* rest = dash + 1;
    // An alternate picture takes the plain code of its base material: with dirt.png as type 3,
    // "dirt-alt2.png" gives 3 * 65536 + 3 * 256 = 197376, whatever its own type number is.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9') return a * 65536 + a * 256;
    const char* dash2 = strchr(rest, '-');
    // A second material needs its own "-" after it; without one nothing matches.
    int b = dash2 ? find_material(rest, (size_t)(dash2 - rest), keys, count) : -1;
    if (b < 0) return -256;
    const char* digits = dash2 + 1;
    int bits = 0;
    // The first digit becomes the highest of the four bits. Anything but 0 or 1, the end of the
    // string included, gives up all the bits and returns the pair with bits 0, so a short name is
    // not read past its end. Text after the fourth digit is ignored.
    for (int i = 0; i < 4; i++) {
        if (digits[i] != '0' && digits[i] != '1') return a * 65536 + b * 256;
        bits = bits * 2 + (digits[i] - '0');
    }
    return a * 65536 + b * 256 + bits;
}

// Needs tile_count set and at least that many entries in keys; a null or empty entry marks a type
// without a name.
void terrain_set_tile_codes(terrain* t, const char* const* keys)
{
    for (int i = 0; i < t->tile_count; i++) {
        int plain = i * 65536 + i * 256;
        int code = keys[i] && keys[i][0] ? terrain_resolve_tile_names(keys[i], keys, t->tile_count) : -1;
        // Only -1 falls back to the type's own plain code. The -256 of a half-resolved name is
        // stored as it is, so readers of tile_codes can meet a negative value.
        t->tile_codes[i] = code == -1 ? plain : code;
    }
}

// Runs once after the whole list is read, because a transition may name a material that is listed
// further down.
static void set_codes(terrain* t, const std::vector<std::string>& names, const std::vector<bool>& named)
{
    // The pointers borrow the strings in names, so that vector must not change until the call
    // below returns.
    std::vector<const char*> keys(names.size());
    for (size_t i = 0; i < names.size(); i++) keys[i] = named[i] ? names[i].c_str() : nullptr;
    terrain_set_tile_codes(t, keys.data());
}

// ---- "tileinfo" -----------------------------------------------------------------

// The tile type being read; "addtile" commits it.
struct pending_tile {
    int texture;
    uint8_t* pixels;
    int width, height;
    bool named;
    std::string name;
    float friction_coef[terrain_max_points];
    float friction_speed[terrain_max_points];
    // Counts the points read from the file, not the default one: it stays 0 while slot 0 already
    // holds a usable default.
    int friction_count;
    float roll_resist[terrain_max_points][2];
    float roll_speed[terrain_max_points];
    int roll_count;
    roost_def roost[terrain_max_roosts];
    int roost_count;
    tile_erosion erosion;
};

// Slot 0 of both point lists gets speed 1 and the others speed 0, which ends the list, while the
// counts stay 0. The first "friction" or "roll_resist" line therefore replaces the default point
// instead of adding to it, and a type without such lines keeps it.
static void pending_reset(pending_tile* p, int roost_texture)
{
    p->texture = 0;
    p->pixels = nullptr;
    p->width = p->height = 0;
    p->named = false;
    p->name.clear();
    for (int k = 0; k < terrain_max_points; k++) {
        p->friction_coef[k] = 1;
        p->friction_speed[k] = 0;
        p->roll_resist[k][0] = 5;
        p->roll_resist[k][1] = 15;
        p->roll_speed[k] = 0;
    }
    p->friction_speed[0] = 1;
    p->roll_speed[0] = 1;
    p->friction_count = p->roll_count = p->roost_count = 0;
    for (roost_def& r : p->roost) {
        terrain_roost_defaults(&r, roost_texture);
    }
    p->erosion = tile_erosion{1, 50, 150, 2, 4, 0.25f, 10, 15};
}

// The longest prefix of text that forms a decimal number (sign, digits, point,
// exponent); 0 and false when there is none.
static bool read_number(const char* text, double* value)
{
    const char* p = text;
    if (*p == '+' || *p == '-') p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9') p++, digits++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits++;
    }
    *value = 0;
    // A lone sign or point is no number; the caller still gets 0 in value.
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        // The exponent is taken only when a digit follows, so "3e" and "3e+" both read as 3.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') e++;
            p = e;
        }
    }
    // The copy limits strtod to the text accepted above. Given the whole text it would also take
    // hexadecimal: here "0x10" reads as 0.
    std::string number(text, (size_t)(p - text));
    *value = strtod(number.c_str(), nullptr);
    return true;
}

// The low 8 bits of a value truncated toward zero (values too large for an
// integer have none set below bit 8).
static int low_byte(double v)
{
    double whole = std::trunc(v);
    // The bound lies below 2^63, so the conversion to int64_t that follows is defined; infinities
    // and NaN give 0 as well.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9.0e18) return 0;
    // The value wraps rather than clamps: 300 gives 44, and -5.7 is cut to -5 and gives 251, which
    // is -5 again when stored in an int8_t.
    return (int)((int64_t)whole & 0xFF);
}

// Splits a roost value into tokens: separated by blanks, form feeds, line ends,
// tabs and backspaces; double quotes group text with blanks and are removed.
static std::vector<std::string> roost_tokens(const char* value)
{
    std::vector<std::string> tokens;
    const char* separators = " \f\n\r\t\b";
    const char* p = value;
    for (;;) {
        while (*p && strchr(separators, *p)) p++;
        if (!*p) break;
        std::string token;
        bool quoted = false;
        // Quotes may open and close inside a token, so texture="a b.png" becomes the single token
        // texture=a b.png. A quote left open runs to the end of the value.
        for (; *p && (quoted || !strchr(separators, *p)); p++) {
            if (*p == '"') quoted = !quoted;
            else token += *p;
        }
        tokens.push_back(token);
    }
    return tokens;
}

// Applies the tokens from left to right over the slot's defaults, so a repeated key overrides the
// earlier one. The caller sets type 1 beforehand, and only a "splash=" token changes that.
static void read_roost(roost_def* r, const char* value)
{
    struct float_key {
        const char* key;
        float roost_def::*field;
    };
    // Each key includes its "=" and is compared from the start of the token, so no key here is the
    // beginning of another and the order of the table doesn't matter.
    static const float_key float_keys[] = {
        {"count=", &roost_def::count},           {"dig=", &roost_def::dig},
        {"slip_threshold=", &roost_def::slip_threshold}, {"slow_angle=", &roost_def::slow_angle},
        {"fast_angle=", &roost_def::fast_angle}, {"slow_speed=", &roost_def::slow_speed},
        {"fast_speed=", &roost_def::fast_speed}, {"size=", &roost_def::size},
        {"grow=", &roost_def::grow},             {"drag=", &roost_def::drag},
        {"vscale=", &roost_def::vscale},         {"randomize=", &roost_def::randomize},
    };
    static const char* const colour_keys[4] = {"r=", "g=", "b=", "a="};
    static const char* const fade_keys[4] = {"fade_r=", "fade_g=", "fade_b=", "fade_a="};

    for (const std::string& token : roost_tokens(value)) {
        const char* s = token.c_str();
        auto starts = [s](const char* key) { return strncmp(s, key, strlen(key)) == 0; };
        double v;
        if (starts("texture=")) {
            // A rejected name leaves the slot with the default particle texture.
            if (vfs_is_data_name(s + 8)) r->texture = (int)tex_load(s + 8);
            else console_printf("tileinfo warning: bad roost texture name\n");
            continue;
        }
        if (starts("splash=")) {
            // Text without a number reads as 0 and so leaves the type alone.
            read_number(s + 7, &v);
            if (v != 0) r->type = 2;
            continue;
        }
        bool matched = false;
        for (const float_key& f : float_keys) {
            if (!starts(f.key)) continue;
            matched = true;
            bool ok = read_number(s + strlen(f.key), &v);
            // Stored even when no number was found: the field then becomes 0, not its default.
            r->*f.field = (float)v;
            if (!ok) {
                // The key without its "=", for the message.
                std::string name(f.key, strlen(f.key) - 1);
                console_printf("tileinfo warning: bad %s\n", name.c_str());
            }
            break;
        }
        for (int c = 0; c < 4 && !matched; c++) {
            if (!starts(colour_keys[c])) continue;
            matched = true;
            if (!read_number(s + 2, &v)) console_printf("tileinfo warning: bad %c\n", colour_keys[c][0]);
            r->colour[c] = (uint8_t)low_byte(v);
        }
        for (int c = 0; c < 4 && !matched; c++) {
            if (!starts(fade_keys[c])) continue;
            matched = true;
            // Given per second; stored as the change per simulation step.
            if (!read_number(s + 7, &v)) console_printf("tileinfo warning: bad fade_%c\n", fade_keys[c][5]);
            // The scaling comes before the cut to an integer, so a fade that comes to less than 1
            // per step is stored as 0. The cast through uint8_t keeps the low byte's bits, which
            // the signed field reads as a negative change where the top bit is set.
            r->fade[c] = (int8_t)(uint8_t)low_byte(v * tile_fade_step);
        }
        if (!matched) console_printf("tileinfo warning: unknown roost parameter '%.40s'\n", s);
    }
}

// Exchange sort of the points read so far by speed (the list is short).
template <typename Swap>
static void sort_points(float* speeds, int count, Swap swap_other)
{
    // swap_other must exchange the values that belong to the two speeds, or points would end up
    // with another point's values. Speeds 20, 5, 10 become 5, 20, 10 and then 5, 10, 20. Points of
    // equal speed may change their order.
    for (int i = 0; i + 1 < count; i++)
        for (int j = i + 1; j < count; j++)
            if (speeds[i] > speeds[j]) {
                float s = speeds[i];
                speeds[i] = speeds[j];
                speeds[j] = s;
                swap_other(i, j);
            }
}

// Copies the pending type into row `type` of each table in the record. Only the pointer to the
// pixels is handed over, not a copy of the image.
static void commit(terrain* t, int type, pending_tile* p)
{
    t->tile_textures[type] = p->texture;
    t->tile_pixels[type] = p->pixels;
    t->tile_width[type] = p->width;
    t->tile_height[type] = p->height;
    // Only the points read are sorted. Taking in the unused slots would move their speed 0 to the
    // front and end the list before its first point.
    sort_points(p->friction_speed, p->friction_count,
                [p](int i, int j) { std::swap(p->friction_coef[i], p->friction_coef[j]); });
    sort_points(p->roll_speed, p->roll_count, [p](int i, int j) {
        std::swap(p->roll_resist[i][0], p->roll_resist[j][0]);
        std::swap(p->roll_resist[i][1], p->roll_resist[j][1]);
    });
    memcpy(t->friction_coef[type], p->friction_coef, sizeof p->friction_coef);
    memcpy(t->friction_speed[type], p->friction_speed, sizeof p->friction_speed);
    memcpy(t->roll_resist[type], p->roll_resist, sizeof p->roll_resist);
    memcpy(t->roll_speed[type], p->roll_speed, sizeof p->roll_speed);
    memcpy(t->roost[type], p->roost, sizeof p->roost);
    t->erosion[type] = p->erosion;
}

// Lines collect in the pending type until "addtile" stores it, so the properties of a type stand
// before its "addtile" and those after the last one are dropped. render_path must be set
// beforehand, as it decides how textures are loaded. Bad lines only print a warning, and the
// result is 1 even when no type was read.
int terrain_read_tileinfo(terrain* t, vfs_file* file)
{
    struct erode_key {
        const char* key;
        float tile_erosion::*field;
    };
    static const erode_key erode_keys[] = {
        {"erode_depth", &tile_erosion::depth},
        {"erode_lower", &tile_erosion::lower},
        {"erode_upper", &tile_erosion::upper},
        {"erode_displacement", &tile_erosion::displacement},
        {"erode_radius", &tile_erosion::radius},
        {"erode_max_slope", &tile_erosion::max_slope},
        {"erode_off_speed", &tile_erosion::off_speed},
        {"erode_on_speed", &tile_erosion::on_speed},
    };

    std::vector<std::string> names;
    std::vector<bool> named;
    pending_tile pending;
    pending_reset(&pending, (int)tex_load("@roost.png"));
    int committed = 0;
    char line[1024];
    while (committed < terrain_max_tile_types && vfs_gets(file, line, sizeof line)) {
        char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) continue;
        char* key_end = p + strcspn(p, " \t\r\n");
        std::string key(p, (size_t)(key_end - p));
        char* value = key_end;
        while (*value == ' ' || *value == '\t') value++;
        // Blanks inside and at the end of the value stay, so a texture name may contain spaces. A
        // key alone on its line gives an empty value.
        value[strcspn(value, "\r\n")] = '\0';

        if (key == "addtile") {
            commit(t, committed, &pending);
            // A type without a texture line still adds an entry, which keeps names and named in
            // step with the type numbers.
            names.push_back(pending.named ? tile_key(pending.name.c_str()) : std::string());
            named.push_back(pending.named);
            committed++;
            pending_reset(&pending, (int)tex_load("@roost.png"));
        } else if (key == "texture") {
            // A track file names data, never a real path: another name still
            // names the type (its corner codes) but opens nothing.
            if (!vfs_is_data_name(value)) {
                console_printf("tileinfo warning: bad texture name\n");
            } else if (t->render_path == terrain_path_software) {
                uint8_t* pixels = nullptr;
                int w = 0, h = 0;
                // The type stays in the list without an image when loading fails, since its number
                // and name are still needed by the tile map and the corner codes.
                if (!tex_load_image(value, &pixels, &w, &h)) pixels = nullptr, w = h = 0;
                pending.pixels = pixels;
                pending.width = w;
                pending.height = h;
            } else {
                pending.texture = (int)tex_load(value);
            }
            pending.name = value;
            pending.named = true;
        } else if (key == "friction") {
            float c, s;
            if (pending.friction_count >= terrain_max_points) {
                console_printf("tileinfo warning: too many friction points\n");
            } else if (sscanf(value, "%f %f", &c, &s) != 2) {
                console_printf("tileinfo warning: bad friction parameters\n");
            } else {
                // Written so that a NaN takes the floor as well.
                if (!(c >= 0)) c = 0;
                if (!(s >= min_point_speed)) s = min_point_speed;
                pending.friction_coef[pending.friction_count] = c;
                pending.friction_speed[pending.friction_count] = s;
                pending.friction_count++;
            }
        } else if (key == "roll_resist") {
            float a, b, s;
            if (pending.roll_count >= terrain_max_points) {
                console_printf("tileinfo warning: too many roll_resist points\n");
            } else if (sscanf(value, "%f %f %f", &a, &b, &s) != 3) {
                console_printf("tileinfo warning: bad roll_resist parameters\n");
            } else {
                if (!(a >= 0)) a = 0;
                if (!(b >= 0)) b = 0;
                // The raised speed stays above 0, so the point can't be taken for the end of its
                // list.
                if (!(s >= min_point_speed)) s = min_point_speed;
                pending.roll_resist[pending.roll_count][0] = a;
                pending.roll_resist[pending.roll_count][1] = b;
                pending.roll_speed[pending.roll_count] = s;
                pending.roll_count++;
            }
        } else if (key == "roost") {
            if (pending.roost_count >= terrain_max_roosts) {
                console_printf("tileinfo warning: too many roost types\n");
            } else {
                roost_def* r = &pending.roost[pending.roost_count++];
                // Set before the parameters are read, since a "splash=" among them turns it into
                // 2. A "roost" line without parameters thus still uses up a slot, as dust with
                // default values.
                r->type = 1;
                read_roost(r, value);
            }
        } else {
            const erode_key* erode = nullptr;
            for (const erode_key& e : erode_keys)
                if (key == e.key) erode = &e;
            if (erode) {
                float v;
                // Unlike the roost parameters, a value that can't be read leaves the default in
                // place.
                if (sscanf(value, "%f", &v) == 1) pending.erosion.*erode->field = v;
                else console_printf("tileinfo warning: bad %s\n", erode->key);
            } else {
                console_printf("tileinfo warning: Unknown identifier '%.950s'\n", key.c_str());
            }
        }
    }
    // Must come before set_codes, which goes through tile_count entries of the names.
    t->tile_count = committed;
    set_codes(t, names, named);
    return 1;
}

// ---- "texturelist" --------------------------------------------------------------

int terrain_read_texturelist(terrain* t, vfs_file* file)
{
    std::vector<std::string> names;
    std::vector<bool> named;
    int roost_texture = (int)tex_load("@roost.png");
    // Doubles as the number of the next type while the lines are read.
    t->tile_count = 0;
    char line[1023];
    while (t->tile_count < terrain_max_tile_types && vfs_gets(file, line, sizeof line)) {
        char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') p++;
        if (!*p) continue;
        float f = 1, a = 5, b = 15;
        int used = -1;
        char* name = p;
        // The blank before %n skips the space up to the name, and %n stores the offset without
        // adding to the result, so three numbers still give 3. For "0.8 5 15 dirt/soil.png" used
        // is 9 and the name is "dirt/soil.png".
        if (sscanf(p, "%f %f %f %n", &f, &a, &b, &used) == 3 && used >= 0) {
            name = p + used;
        } else {
            // A line that starts with only one or two numbers has already overwritten some of
            // these, so they are put back and the whole line is taken as the name.
            f = 1, a = 5, b = 15;
        }
        size_t length = strlen(name);
        if (length > 0 && name[length - 1] == '\n') name[--length] = '\0';

        int type = t->tile_count++;
        terrain_tile_defaults(t, type, roost_texture);
        // Only the coefficients change; the speeds stay as the defaults set them, so the one point
        // at speed 1 carries the line's values.
        for (int k = 0; k < terrain_max_points; k++) {
            t->friction_coef[type][k] = f;
            t->roll_resist[type][k][0] = a;
            t->roll_resist[type][k][1] = b;
        }
        t->roost[type][0].type = 1;
        // The "@" goes only into the path to load; the name for the corner codes is cut from the
        // text without it.
        std::string path = std::string("@") + name;
        // All four are cleared first, because each render path fills only its own kind and a
        // failed image load fills none.
        t->tile_textures[type] = 0;
        t->tile_pixels[type] = nullptr;
        t->tile_width[type] = t->tile_height[type] = 0;
        if (t->render_path == terrain_path_software) {
            uint8_t* pixels = nullptr;
            int w = 0, h = 0;
            if (tex_load_image(path.c_str(), &pixels, &w, &h)) {
                t->tile_pixels[type] = pixels;
                t->tile_width[type] = w;
                t->tile_height[type] = h;
            }
        } else {
            t->tile_textures[type] = (int)tex_load(path.c_str());
        }
        const char* slash = strrchr(name, '/');
        names.push_back(slash ? slash + 1 : name);
        named.push_back(true);
    }
    set_codes(t, names, named);
    return 1;
}
