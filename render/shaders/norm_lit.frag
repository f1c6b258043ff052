#define MAX_BONE 10
// Normal-mapped per-pixel light 0, texture, material specular and fog.
uniform sampler2D tex;
uniform sampler2D nmap;

varying vec4 diffuse;
varying vec4 ambient;
varying vec3 N;
varying vec3 T;
varying vec3 E;

void main()
{
    vec3 n0 = normalize(N);
    vec3 t = normalize(T - n0 * dot(n0, T));
    vec3 b = cross(n0, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    vec3 n = normalize(mat3(t, b, n0) * m);

    vec3 L = normalize(gl_LightSource[0].position.xyz);
    float ndl = dot(n, L);
    float rdl = max(dot(reflect(normalize(E), n), L), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 tc = texture2D(tex, gl_TexCoord[0].st);
    vec4 c = ambient;
    c.rgb += diffuse.rgb * ndl;
    c *= tc;
    c.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * pow(rdl, gl_FrontMaterial.shininess);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    c.rgb = mix(gl_Fog.color.rgb, c.rgb, f);
    c.a = ambient.a * tc.a;
    gl_FragColor = c;
}
