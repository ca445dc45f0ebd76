// The information box as a second freeglut window with its own small event loop. The viewer
// window keeps receiving freeglut callbacks meanwhile, but the toolkit drops its input until
// the box is gone, which is what a modal box means to the user.
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/text.h"
#include "platform/toolkit_modal.h"

namespace {

constexpr int fontHeight = 12;
constexpr int margin = 16;
constexpr int iconSize = 32;
constexpr int buttonWidth = 88;
constexpr int buttonHeight = 26;
constexpr int minimumTextWidth = 180;
constexpr int maximumLines = 64;

struct Box {
    int window = 0;
    OverlayFont* font = nullptr;
    std::vector<std::string> lines;
    int width = 0, height = 0;
    int textLeft = 0, textTop = 0, lineHeight = 0;
    int buttonX = 0, buttonY = 0;
    bool buttonDown = false;  // pressed inside OK and not yet released
    bool dismissed = false;
};

Box* openBox = nullptr;

bool insideButton(const Box& box, int x, int y) {
    return x >= box.buttonX && x < box.buttonX + buttonWidth && y >= box.buttonY && y < box.buttonY + buttonHeight;
}

void fillRect(int x, int y, int width, int height, float red, float green, float blue) {
    glColor3f(red, green, blue);
    glBegin(GL_QUADS);
    glVertex2i(x, y);
    glVertex2i(x + width, y);
    glVertex2i(x + width, y + height);
    glVertex2i(x, y + height);
    glEnd();
}

void frameRect(int x, int y, int width, int height, float red, float green, float blue) {
    fillRect(x, y, width, 1, red, green, blue);
    fillRect(x, y + height - 1, width, 1, red, green, blue);
    fillRect(x, y, 1, height, red, green, blue);
    fillRect(x + width - 1, y, 1, height, red, green, blue);
}

// The information mark: a blue disc with a white "i".
void drawIcon(int x, int y) {
    const float centerX = float(x) + iconSize / 2.0f, centerY = float(y) + iconSize / 2.0f;
    const float radius = iconSize / 2.0f;
    glColor3f(0.10f, 0.40f, 0.80f);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(centerX, centerY);
    for (int step = 0; step <= 48; ++step) {
        float angle = float(step) * 6.2831853f / 48.0f;
        glVertex2f(centerX + radius * std::cos(angle), centerY + radius * std::sin(angle));
    }
    glEnd();
    fillRect(x + iconSize / 2 - 2, y + 7, 4, 4, 1.0f, 1.0f, 1.0f);
    fillRect(x + iconSize / 2 - 2, y + 13, 4, 12, 1.0f, 1.0f, 1.0f);
}

void onBoxDisplay() {
    if (!openBox) return;
    const Box& box = *openBox;
    glViewport(0, 0, box.width, box.height);
    glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, box.width, box.height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    drawIcon(margin, margin);
    setTextColor(box.font, 0, 0, 0);
    for (size_t i = 0; i < box.lines.size(); ++i) {
        const std::string& line = box.lines[i];
        textOut(box.font, box.textLeft, box.textTop + int(i) * box.lineHeight, line.data(), int(line.size()));
    }

    // The OK button, the default and only one, so it carries the focus border.
    float face = box.buttonDown ? 0.80f : 0.88f;
    fillRect(box.buttonX, box.buttonY, buttonWidth, buttonHeight, face, face, face);
    frameRect(box.buttonX, box.buttonY, buttonWidth, buttonHeight, 0.0f, 0.47f, 0.84f);
    static const char ok[] = "OK";
    int okWidth = textWidth(box.font, ok, 2);
    int okTop = box.buttonY + (buttonHeight - box.lineHeight) / 2;
    textOut(box.font, box.buttonX + (buttonWidth - okWidth) / 2, okTop, ok, 2);
    glutSwapBuffers();
}

void onBoxKeyboard(unsigned char key, int, int) {
    if (openBox && (key == 13 || key == 27)) openBox->dismissed = true;
}

void onBoxMouse(int button, int state, int x, int y) {
    if (!openBox || button != GLUT_LEFT_BUTTON) return;
    Box& box = *openBox;
    if (state == GLUT_DOWN) {
        box.buttonDown = insideButton(box, x, y);
    } else {
        // Like a push button: it acts when released over itself.
        if (box.buttonDown && insideButton(box, x, y)) box.dismissed = true;
        box.buttonDown = false;
    }
    glutPostRedisplay();
}

void onBoxReshape(int width, int height) {
    if (!openBox) return;
    openBox->width = width;
    openBox->height = height;
}

void onBoxClose() {
    // The window system is closing the box; freeglut destroys it right after this returns,
    // while its context is still current, so its texture goes now.
    if (!openBox) return;
    openBox->dismissed = true;
    destroyOverlayFont(openBox->font);
    openBox->font = nullptr;
    openBox->window = 0;
}

std::vector<std::string> splitLines(const char* text) {
    std::vector<std::string> lines;
    std::string current;
    for (const char* at = text ? text : ""; *at; ++at) {
        if (*at == '\r') {
            lines.push_back(current);
            current.clear();
            if (at[1] == '\n') ++at;
            if (lines.size() >= size_t(maximumLines)) return lines;
        } else if (*at != '\n') {
            current.push_back(*at);
        }
    }
    lines.push_back(current);
    return lines;
}

void layout(Box& box) {
    box.lineHeight = std::max(overlayLineHeight(box.font), fontHeight + 3);
    int textWidthMax = minimumTextWidth;
    for (const std::string& line : box.lines)
        textWidthMax = std::max(textWidthMax, textWidth(box.font, line.data(), int(line.size())));
    box.textLeft = margin + iconSize + margin;
    box.textTop = margin;
    int textHeight = int(box.lines.size()) * box.lineHeight;
    box.width = std::min(box.textLeft + textWidthMax + margin, 1600);
    box.height = margin + std::max(textHeight, iconSize) + margin + buttonHeight + margin;
    box.buttonX = box.width - margin - buttonWidth;
    box.buttonY = box.height - margin - buttonHeight;
}

}  // namespace

void showMessageBox(const char* caption, const char* text) {
    if (openBox || !tkMainWindowOpen()) return;
    Box box;
    // The caller's buffer may be reused by a redraw while the box is open: keep a copy.
    box.lines = splitLines(text);
    int ownerWindow = glutGetWindow();

    tkBeginModal();
    openBox = &box;

    // Size the window from a font measured before the window exists is not possible (the
    // texture needs a context), so the box opens at a provisional size and is fitted once.
    int screenWidth = glutGet(GLUT_SCREEN_WIDTH), screenHeight = glutGet(GLUT_SCREEN_HEIGHT);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(400, 200);
    glutInitWindowPosition(std::max(0, (screenWidth - 400) / 2), std::max(0, (screenHeight - 200) / 2));
    box.window = glutCreateWindow(caption ? caption : "");
    glutSetWindow(box.window);
    glutDisplayFunc(onBoxDisplay);
    glutKeyboardFunc(onBoxKeyboard);
    glutMouseFunc(onBoxMouse);
    glutReshapeFunc(onBoxReshape);
    glutCloseFunc(onBoxClose);
    box.font = createOverlayFont("Sans", fontHeight);
    layout(box);
    glutReshapeWindow(box.width, box.height);
    glutPositionWindow(std::max(0, (screenWidth - box.width) / 2), std::max(0, (screenHeight - box.height) / 2));

    while (!box.dismissed && tkMainWindowOpen()) {
        glutMainLoopEvent();
        if (box.dismissed || !tkMainWindowOpen()) break;
        tkWaitForEvents();
    }

    if (box.window > 0) {
        glutSetWindow(box.window);
        destroyOverlayFont(box.font);
        box.font = nullptr;
        // glutDestroyWindow calls the close callback; ours would act on a box being torn down.
        glutCloseFunc(nullptr);
        glutDestroyWindow(box.window);
        box.window = 0;
    }
    openBox = nullptr;
    if (ownerWindow > 0 && tkMainWindowOpen()) glutSetWindow(ownerWindow);
    tkEndModal();
}
