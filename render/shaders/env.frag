#define MAX_BONE 10
// Angular environment reflection: the map's centre is straight up, its rim
// (radius 0.5) straight down.
uniform sampler2D tex;
uniform mat3 envmat;

varying vec3 N;
varying vec3 E;

void main()
{
    vec3 n = normalize(N);
    vec3 v = normalize(envmat * reflect(E, n));
    vec2 h = vec2(v.x, v.z);
    float len = length(h);
    vec2 d = len > 0.0 ? h / len : vec2(0.0);
    vec2 tc = 0.5 + d * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535;
    gl_FragColor = texture2D(tex, tc) * gl_Color;
}
