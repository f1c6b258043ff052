#define MAX_BONE 10
// Composes a decal's normal map into the ground's normal texture: the tile normal
// is turned by the decal's screen-space orientation, then into the frame of the
// base normal. Output red = x, blue = z, green = the base's light factor.
uniform sampler2D tex;
uniform sampler2D base;

varying vec2 base_coord;

void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec2 c0 = normalize(vec2(dFdx(st.s), -dFdy(st.s)));
    mat2 rot = mat2(c0, vec2(-c0.y, c0.x));

    vec4 colour = texture2D(tex, st);
    vec3 n = vec3(colour.r, colour.b, colour.g) * 2.0 - 1.0;
    n.x = -n.x;
    n.xz = n.xz * rot;

    vec3 r1 = texture2D(base, base_coord).xyz;
    float baselen = r1.y;
    r1 = r1 * 2.0 - 1.0;
    r1.y = sqrt(max(1.0 - r1.z * r1.z - r1.x * r1.x, 0.0));
    vec3 r0 = vec3(1.0, 0.0, 0.0);
    vec3 r2 = normalize(cross(r0, r1));
    r0 = normalize(cross(r1, r2));
    n = normalize(mat3(r0, r1, r2) * n);

    float limit = 126.0 / 128.0;
    if (n.x * n.x + n.z * n.z > limit * limit) {
        n.y = 0.0;
        n = normalize(n) * limit;
    }
    gl_FragColor = vec4((n.x + 1.0) * 0.5, baselen, (n.z + 1.0) * 0.5, colour.a);
}
