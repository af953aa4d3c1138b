// What a person sees of a window: every control shows its whole text.
#pragma once

class QWidget;

namespace kiv::test {

// Walks the labels, buttons, check and radio boxes and group boxes of
// `window` that are visible in it (the window itself shown, or about to be)
// and fails the current test for each one whose text needs more room than its
// geometry gives or that reaches outside its parent. The room needed is a
// label's sizeHint (its height for its width when it wraps), a check or radio
// box's sizeHint width, a group box's title, and a push button's text with the
// style's margins (its sizeHint adds a style minimum width that no text needs).
// Each failure names the control's class, object name and text. The window's
// picture, where it shows text, must not be one colour; with the environment
// variable KIV_TEST_SCREENSHOTS naming a folder, the picture is kept there as
// "<class>-<title>-<object name>.png" to be looked at.
void expectNoClippedText(QWidget *window);

// Fails the current test for each visible one-line label of `window` whose
// text, laid from the side it is aligned to, lies partly under a control
// stacked above it (an edit, combo box or button beside it), naming both.
void expectNoTextUnderControls(QWidget *window);

} // namespace kiv::test
