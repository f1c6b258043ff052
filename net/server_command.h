// What the race server sends on the reliable channel besides console texts:
// the command texts that change the server's settings and the gate times of
// the other riders.
#pragma once

#include <cstdint>

// Gate indices from the server that are applied: -1 (no gate passed) up to
// this bound, exclusive; records beyond it are dropped.
constexpr int32_t net_gate_index_limit = 65536;

// Applies one server command text: "no_arcade", "off_course_bias %f",
// "off_course_scale %f", "knockout" with up to 16 numbers, "sendready",
// "senddenied"; any other text is ignored.
void net_run_server_command(const char* text);
// Applies a gate-times message of `length` bytes starting at its subtype byte:
// session, count, then count records {slot, gate index, tick} (32-bit each).
// Records for another session, for the own slot, for a slot without a rider,
// with a gate index outside -1 to net_gate_index_limit, or cut short, are
// skipped; then the race results are brought up to date.
void net_apply_gate_times(const uint8_t* message, int length);
