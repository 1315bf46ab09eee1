/*
 * Test seams that replace message boxes, file dialogs, End, timers and input time stamps while an
 * object of each kind is alive. Each seam's constructor stores itself in a file-level pointer and
 * its destructor clears it; the runtime reads those pointers through the Active* accessors.
 * Scripted mouse and key input is built here with buttons held across calls in g_held and stamps
 * from StampFor, which follow the scripted time line while an InputOnTimeLine is installed and
 * otherwise keep presses a minute apart.
 */
#include "forms/testing.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>

#include "forms/form.h"
#include "forms/msgbox.h"
#include "internal.h"

// Qt's route of a typed key through the shortcuts, the one its own test library takes.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace forms {
namespace {
// One seam of each kind is in force at a time: constructing one replaces the pointer, and
// destroying any one sets it back to null.
testing::ScriptedMessageBoxes* g_messageBoxes = nullptr;
testing::ScriptedFileDialogs* g_fileDialogs = nullptr;
testing::RecordedEnds* g_ends = nullptr;
const testing::InputOnTimeLine* g_inputTimeLine = nullptr;
}  // namespace

testing::RecordedEnds* ActiveEndRecord() { return g_ends; }
const testing::InputOnTimeLine* ActiveInputTimeLine() { return g_inputTimeLine; }

testing::ScriptedMessageBoxes* ActiveMessageBoxScript() { return g_messageBoxes; }
testing::ScriptedFileDialogs* ActiveFileDialogScript() { return g_fileDialogs; }

namespace testing {

ScriptedMessageBoxes::ScriptedMessageBoxes(Answerer answerer) : m_answerer(std::move(answerer)) {
    g_messageBoxes = this;
}
ScriptedMessageBoxes::~ScriptedMessageBoxes() { g_messageBoxes = nullptr; }

int ScriptedMessageBoxes::Answer(const MessageBoxCall& call) {
    // Recorded before it is answered, so Calls also lists the box an answerer is still handling.
    m_calls.push_back(call);
    return m_answerer ? m_answerer(call) : DefaultAnswer(call.style);
}

ScriptedFileDialogs::ScriptedFileDialogs(Answerer answerer) : m_answerer(std::move(answerer)) {
    g_fileDialogs = this;
}
ScriptedFileDialogs::~ScriptedFileDialogs() { g_fileDialogs = nullptr; }

std::optional<std::string> ScriptedFileDialogs::Answer(const FileDialogRequest& request) {
    m_calls.push_back(request);
    // Without an answerer every dialog returns no path.
    return m_answerer ? m_answerer(request) : std::nullopt;
}

RecordedEnds::RecordedEnds() { g_ends = this; }
RecordedEnds::~RecordedEnds() { g_ends = nullptr; }

// While scripted, InputClockMs reads this time line rather than the steady clock.
ScriptedTimers::ScriptedTimers() { TimerLine::Instance().SetScripted(true); }
ScriptedTimers::~ScriptedTimers() { TimerLine::Instance().SetScripted(false); }
void ScriptedTimers::Advance(int ms) { TimerLine::Instance().Advance(ms); }
void ScriptedTimers::Block(std::int64_t ms) { TimerLine::Instance().Pass(ms); }
std::int64_t ScriptedTimers::NowMs() const { return TimerLine::Instance().NowMs(); }

namespace {

Qt::MouseButton ToQtButton(int button) {
    // The first of left, right and middle in the mask wins: left and right together give
    // LeftButton.
    if (button & kLeftButton) return Qt::LeftButton;
    if (button & kRightButton) return Qt::RightButton;
    if (button & kMiddleButton) return Qt::MiddleButton;
    return Qt::NoButton;
}

Qt::MouseButtons ToQtButtons(int mask) {
    Qt::MouseButtons buttons;
    if (mask & kLeftButton) buttons |= Qt::LeftButton;
    if (mask & kRightButton) buttons |= Qt::RightButton;
    if (mask & kMiddleButton) buttons |= Qt::MiddleButton;
    return buttons;
}

Qt::KeyboardModifiers ToQtModifiers(int shift) {
    Qt::KeyboardModifiers modifiers;
    if (shift & kShiftMask) modifiers |= Qt::ShiftModifier;
    if (shift & kCtrlMask) modifiers |= Qt::ControlModifier;
    if (shift & kAltMask) modifiers |= Qt::AltModifier;
    return modifiers;
}

// Buttons held, as the window system tracks them across scripted input.
int g_held = 0;

// Stamps of unhurried input: each press a minute after the one before.
std::uint64_t g_unhurriedMs = 0;

// press: the input starts a new click or key stroke.
std::uint64_t StampFor(bool press) {
    // Moves and releases reuse the last press's stamp; the first press gets 60000, so an unhurried
    // stamp is never 0, a value the stale-input filter takes as input made by the program.
    if (g_inputTimeLine != nullptr) return g_inputTimeLine->WindowClockMs();
    if (press) g_unhurriedMs += 60000;
    return g_unhurriedMs;
}

QMouseEvent* MakeEvent(Form& form, MouseAction action, int button, double x, double y, int shift) {
    const QPointF local(x, y);
    const QPointF global = form.ClientWidget()->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton changed = Qt::NoButton;
    int held = button;
    // Held buttons are updated before the event is built, so a press lists its own button as held
    // and a release no longer does. A move takes `button` as the held mask and leaves g_held as it
    // is.
    if (action == MouseAction::Press) {
        g_held |= button;
        type = QEvent::MouseButtonPress;
        changed = ToQtButton(button);
        held = g_held;
    } else if (action == MouseAction::Release) {
        g_held &= ~button;
        type = QEvent::MouseButtonRelease;
        changed = ToQtButton(button);
        held = g_held;
    }
    // The caller owns the event: SendMouse deletes it, and postEvent takes it over.
    auto* event =
        new QMouseEvent(type, local, global, changed, ToQtButtons(held), ToQtModifiers(shift));
    event->setTimestamp(StampFor(action == MouseAction::Press));
    return event;
}

}  // namespace

InputOnTimeLine::InputOnTimeLine(std::int32_t driftPpm, WindowClock clock)
    : m_driftPpm(driftPpm), m_clock(clock) {
    g_inputTimeLine = this;
    // Stamps now come from another clock, so what the stale-input filter learnt of the old one no
    // longer holds; the destructor forgets it again for the same reason.
    ForgetInputClock();
}
InputOnTimeLine::~InputOnTimeLine() {
    g_inputTimeLine = nullptr;
    ForgetInputClock();
}

std::uint32_t InputOnTimeLine::WindowClockMs() const {
    const std::int64_t now = TimerLine::Instance().NowMs();
    // For example, at 1,000,000 ms with driftPpm 100 the window clock reads 1,000,100; the cast
    // wraps it to 32 bits as real stamps wrap.
    return static_cast<std::uint32_t>(now + now * m_driftPpm / 1'000'000);
}

std::optional<std::uint32_t> InputOnTimeLine::Ask() const {
    if (m_clock == WindowClock::Silent) return std::nullopt;
    return WindowClockMs();
}

void SendMouse(Form& form, MouseAction action, int button, double x, double y, int shift) {
    std::unique_ptr<QMouseEvent> event(MakeEvent(form, action, button, x, y, shift));
    QCoreApplication::sendEvent(form.ClientWidget(), event.get());
}

void PostMouse(Form& form, MouseAction action, int button, double x, double y, int shift) {
    QCoreApplication::postEvent(form.ClientWidget(), MakeEvent(form, action, button, x, y, shift));
}

void PostKey(Form& form, char key, int shift) {
    // Stamped when posted rather than when delivered, and the same stamp is used for both press
    // and release.
    const std::uint64_t stamp = StampFor(true);
    QWidget* window = form.Window();
    QMetaObject::invokeMethod(
        window,
        [window, key, shift, stamp] {
            // Keys go to the focused widget, or to the window when nothing there has focus.
            QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
            const Qt::KeyboardModifiers modifiers = ToQtModifiers(shift);
            // When a shortcut takes the key, no KeyPress is sent; the release is sent either way.
            if (!qt_sendShortcutOverrideEvent(target, stamp, key, modifiers, QString(), false, 1)) {
                QKeyEvent press(QEvent::KeyPress, key, modifiers);
                press.setTimestamp(stamp);
                QCoreApplication::sendEvent(target, &press);
            }
            QKeyEvent release(QEvent::KeyRelease, key, modifiers);
            release.setTimestamp(stamp);
            QCoreApplication::sendEvent(target, &release);
        },
        Qt::QueuedConnection);
}

// Both are sent at once, and the release carries the press's stamp.
void ClickAt(Form& form, double x, double y, int button) {
    SendMouse(form, MouseAction::Press, button, x, y);
    SendMouse(form, MouseAction::Release, button, x, y);
}

void DoubleClickAt(Form& form, double x, double y) {
    const QPointF local(x, y);
    const QPointF global = form.ClientWidget()->mapToGlobal(local);
    // The double-click event is sent directly and given no stamp here, and it leaves g_held as it
    // was; the release through SendMouse clears the left button from it.
    QMouseEvent press(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form.ClientWidget(), &press);
    SendMouse(form, MouseAction::Release, kLeftButton, x, y);
}

}  // namespace testing
}  // namespace forms
