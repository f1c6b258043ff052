#define MAX_BONE 10
// Ground lighting from a composed normal texture (x in red, z in blue, a light
// factor in green), a specular map (red intensity, green exponent) and fog.
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;

varying vec4 diffuse;
varying vec4 ambient;
varying vec3 E;

void main()
{
    vec3 g = texture2D(nmap, gl_TexCoord[0].st).rgb;
    float len = g.g;
    vec3 n = g * 2.0 - 1.0;
    n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));
    n = normalize(gl_NormalMatrix * n);

    vec3 L = normalize(gl_LightSource[0].position.xyz);
    float ndl = dot(n, L);
    float rdl = max(dot(reflect(normalize(E), n), L), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 c = ambient;
    c.rgb += diffuse.rgb * ndl * len;
    c *= texture2D(tex, gl_TexCoord[0].st);
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float exponent = s.g * 128.0 + 0.125;
    c.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, exponent) * len;
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    c.rgb = mix(gl_Fog.color.rgb, c.rgb, f);
    gl_FragColor = c;
}
