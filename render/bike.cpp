// Bike and rider drawing: posing the rider, and the lit and reflection passes.
#include "render/bike.h"

#include <GL/gl.h>

#include <cmath>

#include "game/settings.h"
#include "platform/gl.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/shader.h"
#include "resources/tex.h"
#include "sim/feet.h"
#include "sim/rider.h"
#include "track/lighting.h"

float draw_alpha = 1.0f;

// Closest the limb may come to straight.
constexpr double limb_reach = 0.95;
// Largest lean-back: tan of the angle, about 20.6 degrees.
constexpr double lean_back_tan = 0.375;
// Shorter than this a vector has no direction of its own.
constexpr double no_direction = 1e-9;

// ---- vectors ---------------------------------------------------------------------

struct pose_vec {
    double x, y, z;
};
static pose_vec operator+(pose_vec a, pose_vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static pose_vec operator-(pose_vec a, pose_vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static pose_vec operator*(pose_vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
static double dot(pose_vec a, pose_vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static pose_vec cross(pose_vec a, pose_vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static double length(pose_vec a) { return std::sqrt(dot(a, a)); }
static pose_vec from(const float* p) { return {p[0], p[1], p[2]}; }
static void store(pose_vec v, float* out)
{
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}

// A fixed unit vector perpendicular to a (any unit vector when a is null):
// a crossed with the world axis it is least aligned with.
static pose_vec perpendicular(pose_vec a)
{
    const double ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
    const pose_vec axis = ax <= ay && ax <= az ? pose_vec{1, 0, 0} : ay <= az ? pose_vec{0, 1, 0} : pose_vec{0, 0, 1};
    const pose_vec p = cross(a, axis);
    const double n = length(p);
    if (!(n > no_direction)) return {1, 0, 0};
    return p * (1 / n);
}

// Every direction of the pose goes through here: v made unit, or, where it
// vanishes (or is not a number), the given fallback, itself unit.
static pose_vec unit(pose_vec v, pose_vec fallback)
{
    const double n = length(v);
    if (!(n > no_direction) || !std::isfinite(n)) return fallback;
    return v * (1 / n);
}

// ---- bodies ----------------------------------------------------------------------

static pose_vec column(const double* r, int i) { return {r[i], r[3 + i], r[6 + i]}; }

// The point p of a body's frame in world.
static pose_vec frame_point(const rider_pose_frame& f, const float* p)
{
    const double* r = f.rotation;
    return pose_vec{f.position[0], f.position[1], f.position[2]} + column(r, 0) * p[0] + column(r, 1) * p[1] +
           column(r, 2) * p[2];
}

static void read_body_frame(dBodyID body, rider_pose_frame* out)
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* R = dBodyGetRotation(body);  // 3 x 4, row by row
    for (int i = 0; i < 3; i++) {
        out->position[i] = p[i];
        for (int k = 0; k < 3; k++) out->rotation[3 * i + k] = R[4 * i + k];
    }
}

static pose_vec body_point(dBodyID body, pose_vec p)
{
    dVector3 w;
    dBodyGetRelPointPos(body, p.x, p.y, p.z, w);
    return {w[0], w[1], w[2]};
}

void bike_draw_push_body(dBodyID body, float position_out[3], float rotation_out[9])
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* R = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        position_out[i] = (float)p[i];
        for (int k = 0; k < 3; k++) rotation_out[3 * i + k] = (float)R[4 * i + k];
    }
    // GL wants the matrix column by column.
    const float* o = rotation_out;
    const float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
    glPushMatrix();
    glTranslatef(position_out[0], position_out[1], position_out[2]);
    glMultMatrixf(m);
}

// ---- posing ----------------------------------------------------------------------

static pose_vec two_bone(pose_vec root, double L1, pose_vec end, double L2, pose_vec pole)
{
    const pose_vec d = end - root;
    const pose_vec p0 = pole - root;
    const pose_vec u = unit(d, perpendicular(p0));
    double D = length(d);
    D = std::fmin(D, limb_reach * (L1 + L2));
    // Nearer than the segments' difference no joint closes the limb: take the
    // nearest distance that one does (and never divide by 0).
    D = std::fmax(D, std::fmax(std::fabs(L1 - L2), no_direction));
    const double a = (L1 * L1 + D * D - L2 * L2) / (2 * D);
    const double h = std::sqrt(std::fmax(L1 * L1 - a * a, 0.0));
    const pose_vec p = unit(p0 - u * dot(p0, u), perpendicular(u));
    return root + u * a + p * h;
}

void bike_draw_two_bone(float joint_out[3], const float root[3], float length1, const float end[3], float length2,
                        const float pole[3])
{
    store(two_bone(from(root), length1, from(end), length2, from(pole)), joint_out);
}

void bike_draw_lean(const rider* r, rider_pose_frame* out)
{
    read_body_frame(r->rider_body, out);
    const bike_type& b = r->bike;
    const float shoulder[3] = {0, b.pose_shoulders[0][1], b.pose_shoulders[0][2]};
    const pose_vec s = frame_point(*out, shoulder);
    const pose_vec g = body_point(r->fork_upper_body, {0, b.pose_grips[0][1], b.pose_grips[0][2]});
    const double t = std::fmin(std::fmax(1.25 - length(s - g), 0.0), 1.0);
    if (!(t > 0)) return;
    double* R = out->rotation;
    const pose_vec X = column(R, 0), Y = column(R, 1), Z = column(R, 2);
    const pose_vec hip_before = frame_point(*out, b.pose_hips[0]);
    const pose_vec Y1 = unit(Y + Z * (lean_back_tan * t), Y);
    const pose_vec Z1 = cross(X, Y1);
    const pose_vec Y2 = cross(Z1, X);
    const pose_vec axes[3] = {X, Y2, Z1};
    for (int k = 0; k < 3; k++) {
        R[k] = axes[k].x;
        R[3 + k] = axes[k].y;
        R[6 + k] = axes[k].z;
    }
    const pose_vec shift = hip_before - frame_point(*out, b.pose_hips[0]);
    out->position[0] += shift.x;
    out->position[1] += shift.y;
    out->position[2] += shift.z;
}

// The air stream's direction U as the head meets it, and the body's a and b.
static pose_vec head_stream(const rider* r, const rider_pose_frame* body)
{
    const dReal* lv = dBodyGetLinearVel(r->rider_body);
    pose_vec v{lv[0], lv[1], lv[2]};
    const double* R = body->rotation;
    const pose_vec Y = column(R, 1), Z = column(R, 2);
    const double zv = dot(Z, v);
    if (zv >= 0) v = v - Z * zv;  // moving rearward: no air from behind
    pose_vec w = Z - v;
    const double L = length(w);
    if (L < 32) w = Z - v * (L / 32);
    // The head looks up less as the speed grows.
    const double h = std::sqrt(w.x * w.x + w.z * w.z);
    const double rise = std::fmax(h * (60 - h) * (7.0 / 1200), 0.0) + h / 4;
    const pose_vec b = unit(Y * 1.5 + Z, perpendicular(Z));
    return unit({w.x, rise, w.z}, b);
}

void bike_draw_head_stream(const rider* r, const rider_pose_frame* body, float out[3])
{
    store(head_stream(r, body), out);
}

void bike_draw_head_frame(const rider* r, const rider_pose_frame* body, float head_out[3], float frame_out[9])
{
    const double* R = body->rotation;
    const pose_vec Y = column(R, 1), Z = column(R, 2);
    const pose_vec U = head_stream(r, body);
    const pose_vec a = unit(Y * 1.5 - Z, perpendicular(Z));
    const pose_vec b = unit(Y * 1.5 + Z, perpendicular(Z));
    const pose_vec W{0, 1, 0};
    const double toward = length(W - a);
    const pose_vec up = toward > 0.5 ? a + (W - a) * (0.5 / toward) : W;
    pose_vec U2 = U + a * (2 * dot(U, a));
    const double off = length(U2 - b);
    if (off > 0.75) U2 = b + (U2 - b) * (0.75 / off);
    const pose_vec V = U2 - a * ((2.0 / 3.0) * dot(U2, a));
    const pose_vec Zh = unit(V, b);
    const pose_vec Xh = unit(cross(up, Zh), perpendicular(Zh));
    const pose_vec Yh = unit(cross(Zh, Xh), perpendicular(Xh));
    const pose_vec axes[3] = {Xh, Yh, Zh};
    for (int k = 0; k < 3; k++) {
        frame_out[k] = (float)axes[k].x;
        frame_out[3 + k] = (float)axes[k].y;
        frame_out[6 + k] = (float)axes[k].z;
    }
    store(frame_point(*body, r->bike.pose_torso), head_out);
}

static void set_bone(rider_pose* pose, int bone, pose_vec position, pose_vec X, pose_vec Y, pose_vec Z)
{
    store(position, pose->positions[bone]);
    store(X, pose->frames[bone]);
    store(Y, pose->frames[bone] + 3);
    store(Z, pose->frames[bone] + 6);
}

void bike_draw_arms(const rider* r, const rider_pose_frame* body, rider_pose* pose)
{
    const bike_type& b = r->bike;
    const float* sl = b.pose_shoulders[0];
    const float* sr = b.pose_shoulders[1];
    const float spine_local[3] = {0, sl[1] - b.pose_hips[0][1], sl[2] - b.pose_hips[0][2]};
    const double* R = body->rotation;
    const pose_vec S = column(R, 1) * spine_local[1] + column(R, 2) * spine_local[2];
    const pose_vec shL = frame_point(*body, sl), shR = frame_point(*body, sr);
    const pose_vec gL = body_point(r->fork_upper_body, from(b.pose_grips[0]));
    const pose_vec gR = body_point(r->fork_upper_body, from(b.pose_grips[1]));
    const pose_vec Dsh = shR - shL, G = gR - gL;
    const float L1 = b.pose_arm_lengths[0], L2 = b.pose_arm_lengths[1];

    // Elbows out, down and back; the throttle hand sits a little higher.
    const float pole_left[3] = {sl[0] - 0.5f, sl[1] - (1 + 1.5f * (float)std::fmax(Dsh.y, 0.0)), sl[2] + 2};
    const pose_vec elbowL = two_bone(shL, L1, gL, L2, frame_point(*body, pole_left) - G);
    const float pole_right[3] = {sr[0] + 0.5f,
                                 sr[1] - (0.9f + 0.125f * r->throttle + 1.5f * (float)std::fmax(-Dsh.y, 0.0)),
                                 sr[2] + 2};
    const pose_vec elbowR = two_bone(shR, L1, gR, L2, frame_point(*body, pole_right) + G);

    pose_vec X = unit(shL - elbowL, perpendicular(S));
    pose_vec Z = unit(cross(X, S), perpendicular(X));
    set_bone(pose, 2, shL, X, cross(Z, X), Z);
    X = unit(elbowR - shR, perpendicular(S));
    Z = unit(cross(X, S), perpendicular(X));
    set_bone(pose, 3, shR, X, cross(Z, X), Z);

    X = unit(elbowL - gL, perpendicular(G));
    pose_vec Y = unit(cross(G * -1, X), perpendicular(X));
    set_bone(pose, 0, elbowL, X, Y, cross(X, Y));
    X = unit(gR - elbowR, perpendicular(G));
    Y = unit(cross(G, X), perpendicular(X));
    set_bone(pose, 1, elbowR, X, Y, cross(X, Y));
}

void bike_draw_legs(const rider* r, const rider_pose_frame* body, rider_pose* pose)
{
    const bike_type& b = r->bike;
    const float* hl = b.pose_hips[0];
    const float* hr = b.pose_hips[1];
    const pose_vec hips[2] = {frame_point(*body, hl), frame_point(*body, hr)};
    const pose_vec H = hips[1] - hips[0];
    float foot[2][3], down[2];
    rider_foot_points(r, foot[0], &down[0], foot[1], &down[1]);
    // Knees forward and outward.
    const float poles[2][3] = {{hl[0] - 0.5f, hl[1], hl[2] - 2}, {hr[0] + 0.5f, hr[1], hr[2] - 2}};
    for (int side = 0; side < 2; side++) {
        const pose_vec hip = hips[side], f = from(foot[side]);
        const pose_vec knee = two_bone(hip, b.pose_leg_lengths[0], f, b.pose_leg_lengths[1], frame_point(*body, poles[side]));
        pose_vec Y = unit(hip - knee, perpendicular(H));
        pose_vec Z = unit(cross(H, Y), perpendicular(Y));
        set_bone(pose, 6 + side, hip, cross(Y, Z), Y, Z);
        // The shin turns from the hip line toward the leg's own plane as the foot goes down.
        Y = unit(knee - f, perpendicular(H));
        const pose_vec n = cross(hip - knee, f - knee);
        const pose_vec Xp = dot(n, n) >= 0.001 ? H + (n - H) * down[side] : H;
        Z = unit(cross(Xp, Y), perpendicular(Y));
        set_bone(pose, 4 + side, knee, cross(Y, Z), Y, Z);
    }
}

void bike_draw_torso(const rider* r, const rider_pose_frame* body, rider_pose* pose)
{
    const bike_type& b = r->bike;
    const float hip_centre[3] = {0, b.pose_hips[0][1], b.pose_hips[0][2]};
    const float shoulder_centre[3] = {0, b.pose_shoulders[0][1], b.pose_shoulders[0][2]};
    const pose_vec hc = frame_point(*body, hip_centre);
    const pose_vec X = column(body->rotation, 0);
    const pose_vec Y = unit(frame_point(*body, shoulder_centre) - hc, column(body->rotation, 1));
    set_bone(pose, 8, hc, X, Y, cross(X, Y));
}

// ---- textures --------------------------------------------------------------------

static void active_unit(int unit)
{
    if (gl_procs.glActiveTextureARB) gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

static void bind_counted(unsigned texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    render_stats.texture_changes++;
}

// A map on unit 1 or 2 with texturing on there, or texturing off there for none.
static void bind_map(int unit, unsigned map)
{
    active_unit(unit);
    if (map) {
        glEnable(GL_TEXTURE_2D);
        bind_counted(map);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

void bike_draw_bind_lit(unsigned colour, unsigned normal, unsigned specular)
{
    if (runtime_settings.shaders_on) {
        bind_map(2, normal && specular ? specular : 0);
        bind_map(1, normal);
        active_unit(0);
        shader_use(normal && specular ? shader_slot_norm_spec_lit : normal ? shader_slot_norm_lit : shader_slot_lit);
    }
    bind_counted(colour);
}

void bike_draw_bind_env(unsigned normal)
{
    if (!runtime_settings.shaders_on) return;
    bind_map(1, normal);
    active_unit(0);
    shader_use(normal ? shader_slot_norm_env : shader_slot_env);
}

// ---- markers ---------------------------------------------------------------------

// A square at height y, facing up (counter-clockwise seen from above) unless
// reversed.
static void square(const float p[3], float half, float y, bool reversed)
{
    const float xs[4] = {-half, -half, half, half};
    const float zs[4] = {-half, half, half, -half};
    for (int i = 0; i < 4; i++) {
        const int k = reversed ? 3 - i : i;
        glVertex3f(p[0] + xs[k], y, p[2] + zs[k]);
    }
}

void bike_draw_markers(const float point[3], const float colour[3], float height)
{
    glColor3f(0, 0, 0);
    square(point, 1.5f, point[1], false);
    square(point, 1.5f, point[1], true);
    glColor3f(colour[0], colour[1], colour[2]);
    square(point, 1.0f, point[1] + height, false);
    square(point, 1.0f, point[1] - height, true);
}

// ---- drawing ---------------------------------------------------------------------

// One call's parts and pose.
struct bike_scene {
    rider* r;
    int mode;
    const float* camera;
    bool hidden;  // swingarm, rear wheel (and in the reflection the fork lower and front wheel) left out
    bool alpha_test;  // the caller's alpha test, restored at the end
    GLint alpha_func;
    GLfloat alpha_ref;
    bool posed = false;
    rider_pose_frame body{};
    rider_pose pose{};
    float body_position[3], body_rotation[9];
    float head[3], head_frame[9];
};

static void draw_rigid(bike_scene& s, model_mesh* model, dBodyID body, int env_pass)
{
    float position[3], rotation[9];
    bike_draw_push_body(body, position, rotation);
    if (env_pass)
        model_draw_env_plain(model, s.camera, position, rotation);
    else
        model_draw_plain(model, s.camera, position, rotation);
    glPopMatrix();
}

static void draw_skinned(bike_scene& s, model_mesh* model, int env_pass)
{
    const float* centres = &s.r->bike.rest_pose[0][0];
    if (env_pass)
        model_draw_env(model, s.camera, s.body_position, s.body_rotation, centres, &s.pose.positions[0][0],
                       &s.pose.frames[0][0], rider_pose_bones);
    else
        model_draw(model, s.camera, s.body_position, s.body_rotation, centres, &s.pose.positions[0][0],
                   &s.pose.frames[0][0], rider_pose_bones);
}

static void draw_head(bike_scene& s, int env_pass)
{
    const float* f = s.head_frame;
    const float m[16] = {f[0], f[3], f[6], 0, f[1], f[4], f[7], 0, f[2], f[5], f[8], 0, 0, 0, 0, 1};
    glPushMatrix();
    glTranslatef(s.head[0], s.head[1], s.head[2]);
    glMultMatrixf(m);
    if (env_pass)
        model_draw_env_plain(s.r->head_model, s.camera, s.head, s.head_frame);
    else
        model_draw_plain(s.r->head_model, s.camera, s.head, s.head_frame);
    glPopMatrix();
}

static model_mesh* body_model(const bike_scene& s)
{
    return s.mode == 2 && s.r->rider_fp_model ? s.r->rider_fp_model : s.r->rider_model;
}

static void set_capability(GLenum capability, bool on)
{
    if (on) glEnable(capability);
    else glDisable(capability);
}

// Whether the caller's alpha test passes every fragment whose alpha is at least
// the given texel alpha (0-255) times an opaque colour; half a step is left
// for the driver's filtering and interpolation.
static bool alpha_test_passes(const bike_scene& s, int lowest)
{
    if (s.alpha_func == GL_ALWAYS) return true;
    if (s.alpha_func != GL_GEQUAL && s.alpha_func != GL_GREATER) return false;
    return ((float)lowest - 0.5f) / 255.0f > s.alpha_ref;
}

// The alpha test and blending for a texture drawn under a colour of the given
// alpha (the lit pass blends over what lies behind, the reflection pass adds).
// A texture opaque wherever it is sampled, under an opaque colour, is never cut
// out by the alpha test nor mixed with what lies behind, so leaving the test
// out (and the lit pass's blending) changes no pixel, and the driver may then
// test depth before it shades.
static void set_fill(const bike_scene& s, unsigned texture, float alpha, bool adding)
{
    const int lowest = alpha == 1.0f ? tex_lowest_alpha(texture) : 0;
    set_capability(GL_ALPHA_TEST, s.alpha_test && !alpha_test_passes(s, lowest));
    set_capability(GL_BLEND, adding || lowest < 255);
}

// The lit pass's binding of one texture group and its fill.
static void bind_lit(const bike_scene& s, unsigned colour, unsigned normal, unsigned specular)
{
    bike_draw_bind_lit(colour, normal, specular);
    set_fill(s, colour, draw_alpha, false);
}

static void lit_pass(bike_scene& s)
{
    rider* r = s.r;
    glEnable(GL_LIGHTING);
    const float material[4] = {1, 1, 1, draw_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    bind_lit(s, r->bike_texture, r->bike_normal_map, r->bike_specular_map);
    if (r->frame_model) draw_rigid(s, r->frame_model, r->frame_body, 0);
    if (r->fork_upper_model) draw_rigid(s, r->fork_upper_model, r->fork_upper_body, 0);
    if (r->fork_lower_model) draw_rigid(s, r->fork_lower_model, r->fork_lower_body, 0);
    if (r->swingarm_model && !s.hidden) draw_rigid(s, r->swingarm_model, r->swingarm_body, 0);

    bind_lit(s, r->wheel_texture, r->wheel_normal_map, r->wheel_specular_map);
    if (r->front_wheel_model) draw_rigid(s, r->front_wheel_model, r->front_wheel_body, 0);
    if (r->rear_wheel_model && !s.hidden) draw_rigid(s, r->rear_wheel_model, r->rear_wheel_body, 0);

    if (s.mode != 1 && r->rider_model) {
        bike_draw_arms(r, &s.body, &s.pose);
        bike_draw_legs(r, &s.body, &s.pose);
        bike_draw_torso(r, &s.body, &s.pose);
        s.posed = true;
        bind_lit(s, r->rider_texture, r->rider_normal_map, r->rider_specular_map);
        draw_skinned(s, body_model(s), 0);
    }
    if (s.mode == 0 && r->head_model) {
        bind_lit(s, r->head_texture, r->head_normal_map, r->head_specular_map);
        bike_draw_head_frame(r, &s.body, s.head, s.head_frame);
        draw_head(s, 0);
    }

    bind_lit(s, r->plate_texture, 0, 0);
    if (r->front_plate_model) draw_rigid(s, r->front_plate_model, r->fork_upper_body, 0);
    if (r->side_plates_model) draw_rigid(s, r->side_plates_model, r->frame_body, 0);
    if (s.mode == 0 && s.posed && r->rider_plate_model) draw_skinned(s, r->rider_plate_model, 0);
}

// A texture group of the reflection pass: its program is chosen before its
// first part that is drawn.
struct env_group {
    unsigned normal;
    bool bound = false;
    bool wants(model_mesh* model)
    {
        if (!model || !model_needs_env(model)) return false;
        if (!bound) bike_draw_bind_env(normal);
        bound = true;
        return true;
    }
};

static void env_pass(bike_scene& s)
{
    rider* r = s.r;
    const bool shaders = runtime_settings.shaders_on != 0;
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    if (shaders) {
        active_unit(2);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        active_unit(0);
    }
    const unsigned sky = (unsigned)track_sky_textures[track_sky_env];
    bind_counted(sky);
    // Each reflecting mesh is drawn in an opaque colour.
    set_fill(s, sky, 1.0f, true);

    if (s.mode == 2 && r->rider_fp_model) {
        // Seen from its own eyes the rider reflects only in its own body.
        env_group body{r->rider_normal_map};
        if (s.posed && body.wants(r->rider_fp_model)) draw_skinned(s, r->rider_fp_model, 1);
    } else {
        env_group bike{r->bike_normal_map};
        if (bike.wants(r->frame_model)) draw_rigid(s, r->frame_model, r->frame_body, 1);
        if (bike.wants(r->fork_upper_model)) draw_rigid(s, r->fork_upper_model, r->fork_upper_body, 1);
        if (!s.hidden && bike.wants(r->fork_lower_model)) draw_rigid(s, r->fork_lower_model, r->fork_lower_body, 1);
        if (!s.hidden && bike.wants(r->swingarm_model)) draw_rigid(s, r->swingarm_model, r->swingarm_body, 1);

        env_group wheels{r->wheel_normal_map};
        if (!s.hidden && wheels.wants(r->front_wheel_model))
            draw_rigid(s, r->front_wheel_model, r->front_wheel_body, 1);
        if (!s.hidden && wheels.wants(r->rear_wheel_model))
            draw_rigid(s, r->rear_wheel_model, r->rear_wheel_body, 1);

        env_group body{r->rider_normal_map};
        if (s.mode != 1 && s.posed && body.wants(r->rider_model)) draw_skinned(s, r->rider_model, 1);
        env_group head{r->head_normal_map};
        if (s.mode == 0 && r->head_model && head.wants(r->head_model)) draw_head(s, 1);

        env_group plates{0};
        if (plates.wants(r->front_plate_model)) draw_rigid(s, r->front_plate_model, r->fork_upper_body, 1);
        if (plates.wants(r->side_plates_model)) draw_rigid(s, r->side_plates_model, r->frame_body, 1);
        if (s.mode == 0 && s.posed && plates.wants(r->rider_plate_model)) draw_skinned(s, r->rider_plate_model, 1);
    }
    if (shaders) {
        active_unit(1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        active_unit(0);
        shader_use(shader_slot_fixed);
    }
}

void bike_draw(rider* r, int mode, const float camera[3])
{
    bike_scene s{};
    s.r = r;
    s.mode = mode;
    s.camera = camera;
    s.hidden = mode != 0 && r->crash_timer == 0;
    // The leaned rider body lives in these locals only: the simulation's body
    // is never written, so what is drawn cannot change how the bike rides.
    bike_draw_lean(r, &s.body);
    for (int i = 0; i < 3; i++) s.body_position[i] = (float)s.body.position[i];
    for (int i = 0; i < 9; i++) s.body_rotation[i] = (float)s.body.rotation[i];
    s.alpha_test = glIsEnabled(GL_ALPHA_TEST) == GL_TRUE;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &s.alpha_func);
    glGetFloatv(GL_ALPHA_TEST_REF, &s.alpha_ref);
    lit_pass(s);
    env_pass(s);
    set_capability(GL_ALPHA_TEST, s.alpha_test);
    if (runtime_settings.debug_level == 2 && scene_services.debug_path) scene_services.debug_path(r);
}
