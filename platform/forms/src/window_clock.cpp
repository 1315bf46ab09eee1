// The window system's own clock, the one its input stamps are on.
#include <qpa/qplatformnativeinterface.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdint>
#include <optional>

#include "internal.h"

namespace forms {

std::optional<std::uint32_t> WindowSystemTimeMs() {
    if (const testing::InputOnTimeLine* line = ActiveInputTimeLine(); line != nullptr) {
        return line->Ask();
    }
    // Scripted input is stamped on no window system's clock.
    if (TimerLine::Instance().Scripted()) return std::nullopt;
    // Qt's X11 platform asks the X server, one round trip; no other platform answers this.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (native == nullptr || screen == nullptr) return std::nullopt;
    const auto time =
        reinterpret_cast<std::uintptr_t>(native->nativeResourceForScreen("gettimestamp", screen));
    // 0 is X's CurrentTime, no answer.
    if (time == 0) return std::nullopt;
    return static_cast<std::uint32_t>(time);
}

}  // namespace forms
