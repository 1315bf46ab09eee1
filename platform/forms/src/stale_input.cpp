// Input held by blocking work (forms::BlockingWork) is dropped once the work ends.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "forms/app.h"
#include "internal.h"

namespace forms {
namespace {

// Drops the input that arrived while blocking work held the window. Input time stamps come
// from the window system's clock, which need not be ours, so at the end of the work that
// clock is asked directly: input stamped before its answer was given during the work. The
// hold ends with the first event given after it, as the window system hands input over in
// the order given. Stamps are 32-bit and wrap, so they are only ever compared as differences.
//
// Where the window system cannot be asked (Wayland, offscreen), its stamps are in practice
// milliseconds of the monotonic clock we read too, but nothing promises it: they are taken
// as ours only while input shows it, delivered a little after its stamp and never before.
// Then the work's end on their clock is our clock's reading, and input is judged exactly.
//
// Otherwise the lag between a stamp and the event's delivery relates the two clocks, the
// least lag being the truest, as no event is delivered before it was given. The window
// system's clock may run slower than ours, so that the lag grows: a least lag seen long ago
// is trusted less the older it is. Held input waited, so its lag tells nothing of the clocks.
class StaleInputFilter final : public QObject {
public:
    using QObject::QObject;

    void EndOfBlockingWork() {
        m_endStamp = WindowSystemTimeMs();
        const std::int64_t now = InputClockMs();
        if (m_endStamp) {
            // As good as an event delivered the moment it was given.
            m_lag = static_cast<std::uint32_t>(now) - *m_endStamp;
            m_lagSeenAt = now;
            m_lagKnown = true;
        } else if (m_stampsOnOurClock) {
            m_endStamp = static_cast<std::uint32_t>(now);
        }
        m_heldUntil = now;
        m_held = true;
    }
    void Forget() {
        m_lagKnown = false;
        m_held = false;
        m_stampsOnOurClock = false;
        m_stampsAheadOfOurs = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
                break;
            default:
                return QObject::eventFilter(watched, event);
        }
        const bool stale = Stale(*static_cast<QInputEvent*>(event));
        if (type == QEvent::ShortcutOverride) {
            // Taken as the window's own key, so that no shortcut acts on it either.
            if (stale) event->accept();
            return stale;
        }
        if (type == QEvent::Wheel || type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            return stale;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseMove) {
            if (mouse->buttons() == Qt::NoButton) m_droppedButtons = Qt::NoButton;
            return stale || (mouse->buttons() & m_droppedButtons) != 0;
        }
        // A release goes where its press went, delivered or dropped.
        const bool pressDropped = (m_droppedButtons & mouse->button()) != 0;
        m_droppedButtons &= ~mouse->button();
        if (type == QEvent::MouseButtonRelease) return pressDropped;
        if (stale) m_droppedButtons |= mouse->button();
        return stale;
    }

private:
    // How fast a least lag is let grow with its age: beyond any drift of a working clock.
    static constexpr std::int64_t kLagGrowthPerMs = 500;  // parts per million
    // Past this age the growth no longer matters; it keeps the sums far from wrapping.
    static constexpr std::int64_t kLagGrowthCapMs = std::int64_t{1} << 30;
    // No input waits this long behind blocking work; beyond it 32-bit stamps could wrap.
    static constexpr std::int64_t kHoldLimitMs = std::int64_t{1} << 30;
    // The most an event given on our own clock takes to reach us while the window is free.
    static constexpr std::int32_t kOwnClockDeliveryMs = 100;

    // Whether the event was given before the last blocking work ended; every other stamped
    // event also tells the lag.
    bool Stale(const QInputEvent& event) {
        const auto stamp = static_cast<std::uint32_t>(event.timestamp());
        if (stamp == 0) return false;  // made by the program, not given by the user
        const std::int64_t now = InputClockMs();
        const std::uint32_t lag = static_cast<std::uint32_t>(now) - stamp;
        const std::uint32_t trusted = m_lagKnown ? TrustedLag(now) : lag;
        // Given after it was delivered, on our clock: the stamps are on another.
        if (static_cast<std::int32_t>(lag) < 0) m_stampsAheadOfOurs = true;
        if (m_held && now - m_heldUntil < kHoldLimitMs) {
            if (m_endStamp) {
                if (static_cast<std::int32_t>(stamp - *m_endStamp) < 0) return true;
            } else if (m_lagKnown) {
                // How long ago the event was given; small, unless the window was held.
                const auto sinceGiven = static_cast<std::int32_t>(lag - trusted);
                if (now - sinceGiven < m_heldUntil) return true;
            }
        }
        m_held = false;
        m_stampsOnOurClock =
            !m_stampsAheadOfOurs && static_cast<std::int32_t>(lag) <= kOwnClockDeliveryMs;
        if (!m_lagKnown || static_cast<std::int32_t>(lag - trusted) < 0) {
            m_lag = lag;
            m_lagSeenAt = now;
            m_lagKnown = true;
        }
        return false;
    }

    // The least lag seen, grown by its age.
    std::uint32_t TrustedLag(std::int64_t now) const {
        const std::int64_t age =
            std::min(std::max<std::int64_t>(now - m_lagSeenAt, 0), kLagGrowthCapMs);
        return m_lag + static_cast<std::uint32_t>(age * kLagGrowthPerMs / 1'000'000);
    }

    bool m_lagKnown = false;
    std::uint32_t m_lag = 0;       // least delivery time minus stamp seen, on 32 bits
    std::int64_t m_lagSeenAt = 0;  // when it was seen, on our clock
    bool m_held = false;
    std::int64_t m_heldUntil = 0;  // end of the last blocking work, on our clock
    // The window system's clock at that end, where it could be asked or is ours.
    std::optional<std::uint32_t> m_endStamp;
    // Whether the last input delivered freely showed the stamps on our clock; once a stamp
    // was ahead of our clock, they never are.
    bool m_stampsOnOurClock = false;
    bool m_stampsAheadOfOurs = false;
    Qt::MouseButtons m_droppedButtons;
};

QPointer<StaleInputFilter> g_staleInput;

}  // namespace

std::int64_t InputClockMs() {
    const TimerLine& line = TimerLine::Instance();
    if (line.Scripted()) return line.NowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WatchInput() {
    if (g_staleInput != nullptr || QCoreApplication::instance() == nullptr) return;
    g_staleInput = new StaleInputFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(g_staleInput);
}

void ForgetInputClock() {
    if (g_staleInput != nullptr) g_staleInput->Forget();
}

BlockingWork::~BlockingWork() {
    if (g_staleInput != nullptr) g_staleInput->EndOfBlockingWork();
}

}  // namespace forms
