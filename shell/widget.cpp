// The widget records' value setters, the plain text overlay and the filled
// quad the 2D layers draw with; the hit test of the hover rule.
#include "shell/widget.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "render/gfx.h"

int widget_choice_select(widget_choice* choice, const char* text)
{
    for (int i = 0; i < choice->count; i++)
        if (strcmp(choice->names[i], text) == 0) {
            choice->index = i;
            return 1;
        }
    return 0;
}

// Whether text starts (after blanks) with a decimal number: digits, or a
// point followed by a digit, after an optional sign. strtof alone would also
// take "nan", "inf" and hexadecimal forms.
static bool starts_with_decimal(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p == '+' || *p == '-') p++;
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
    if (*p >= '0' && *p <= '9') return true;
    return *p == '.' && p[1] >= '0' && p[1] <= '9';
}

int widget_slider_parse(widget_slider* slider, const char* text)
{
    if (!starts_with_decimal(text)) return 0;
    // Single precision, as the record's bounds are compared; a number beyond
    // float's range reads as infinity and clamps.
    const float v = strtof(text, nullptr);
    const float lo = (float)slider->min, hi = (float)slider->max;
    slider->value = v < lo ? lo : v > hi ? hi : v;
    return 1;
}

int widget_text_set(widget_text* text, const char* source)
{
    const int n = (int)strnlen(source, (size_t)text->max_length);
    memcpy(text->buffer, source, (size_t)n);
    memset(text->buffer + n, 0, (size_t)(text->max_length - n + 1));
    return 1;
}

void widget_begin_text(int rows)
{
    const float w = view_half_extents[0], h = view_half_extents[1];
    const float unit = 2.0f * h / (float)rows;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, h - unit, -1.0f);
    glScalef(unit, unit, unit);
}

void widget_end()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void widget_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0.0f);
    glVertex3f(x0, y1, 0.0f);
    glVertex3f(x1, y1, 0.0f);
    glVertex3f(x1, y0, 0.0f);
    glEnd();
    glDisable(GL_BLEND);
}

int widget_hit_test(widget_rect* const*) { return -1; }
